// The program's own pace of a commit: no wait between its steps. Kept in a file of its own so
// that a test build of the program can link another in its place.

#include "engine/CommitJournal.h"

void commitStepTaken() {}
