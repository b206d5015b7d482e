// The pace of a commit in the test build of the headless updater: a pause of
// VSTH_TEST_COMMIT_PAUSE_MS milliseconds after every step, so that a test that ends the program
// at a random moment lands inside commits as often as between them.

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/CommitJournal.h"

void commitStepTaken() {
    const char* pause = std::getenv("VSTH_TEST_COMMIT_PAUSE_MS");
    if (pause != nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(pause)));
    }
}
