// While kx20tool or kx20ctl runs it holds a named mutex, so that the setup program and the
// uninstaller can tell before they replace or remove the programs' files. Windows only: elsewhere
// the mark is nothing.
#pragma once

#include <QString>

namespace RunningMark {

// The mutex's name, the same in both programs and in the installer's check. Global\ first, so
// that a program in another session counts too; Local\ (this session) where Global\ is refused.
inline constexpr char Name[] = "KX20Tool.Running";
inline constexpr char GlobalName[] = "Global\\KX20Tool.Running";
inline constexpr char LocalName[] = "Local\\KX20Tool.Running";

// Held from construction until it goes (the end of main()); the system lets it go anyway when the
// process ends, however it ends.
class Holder
{
public:
    Holder();
    ~Holder();
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;

    // The name of the mutex held (GlobalName or LocalName), empty when none (not Windows, or
    // the system refused both).
    QString heldName() const { return m_name; }

private:
    void *m_handle = nullptr;
    QString m_name;
};

// Whether some program holds the mark now (either name). Always false off Windows.
bool HeldByAnyone();

} // namespace RunningMark
