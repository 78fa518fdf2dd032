/*
 * Passes the window's port-opening messages straight to Kx20Messages, so the window and kx20ctl
 * word them alike.
 */
#include "OpenFaultText.h"

namespace OpenFaultText {

bool ExistsButRefused(const SioOpenError &error)
{
    return Kx20Messages::ExistsButRefused(error);
}

QString Line(int port, const SioOpenError &error, Wording wording)
{
    return Kx20Messages::OpenFaultLine(port, error, wording);
}

} // namespace OpenFaultText
