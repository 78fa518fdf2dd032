// Stands for a running kx20tool or kx20ctl in the installer's checks: holds the mark a running
// program holds (the named mutex, in the global or the session's namespace), and with a file
// given also keeps that file open as a running program keeps its .exe, until its standard input
// ends. Prints "ready" once it holds them. Cross-built by scripts/check-package-windows.sh.
//   hold-running-mark.exe global|local|none [FILE]
#include <stdio.h>
#include <string.h>
#include <windows.h>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: hold-running-mark.exe global|local|none [FILE]\n");
        return 2;
    }
    HANDLE mutex = NULL;
    if (strcmp(argv[1], "none") != 0) {
        const wchar_t *name = strcmp(argv[1], "global") == 0 ? L"Global\\KX20Tool.Running"
                                                             : L"Local\\KX20Tool.Running";
        mutex = CreateMutexW(NULL, FALSE, name);
        if (mutex == NULL) {
            fprintf(stderr, "CreateMutexW failed: %lu\n", GetLastError());
            return 1;
        }
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    if (argc == 3) {
        // Shared for reading and executing only, as the loader holds a program's file.
        file = CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, 0, NULL);
        if (file == INVALID_HANDLE_VALUE) {
            fprintf(stderr, "CreateFileA %s failed: %lu\n", argv[2], GetLastError());
            return 1;
        }
    }
    printf("ready\n");
    fflush(stdout);
    char buffer[64];
    while (fgets(buffer, sizeof buffer, stdin) != NULL) { }
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (mutex != NULL)
        CloseHandle(mutex);
    return 0;
}
