// A stand-in entry routine for the Windows splash: starts it, arms it, and lets it run until
// its window is gone. Built by the cross-compile check; never run here.

#include <windows.h>

#include "splash/Splash.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    startSplash();
    armSplash();
    Sleep(5000);
    return 0;
}
