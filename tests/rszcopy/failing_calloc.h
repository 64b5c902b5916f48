// Makes the process's next calloc fail. The test binary links with --wrap=calloc.
#pragma once

void failNextCalloc();
// True while the failure is armed and no calloc has taken it yet.
bool callocFailurePending();
