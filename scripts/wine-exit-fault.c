/* Wine 8.0's fault at a process's end, shown without any of this project's
   code: a thread starts as the process ends, and now and then the wine
   process of the program dies of SIGSEGV (exit status 139) in its signal
   handler, as the thread, still setting up in the Wine server, takes the
   terminating signal before its thread data exist. */
#include <stdio.h>
#include <windows.h>

static DWORD WINAPI Nothing(void* unused)
{
    (void)unused;
    return 0;
}

int main(void)
{
    puts("starting a thread, then exiting");
    CreateThread(NULL, 0, Nothing, NULL, 0, NULL);
    return 0;
}
