// Descriptors 0, 1 and 2 held at the start of a program started with some of them closed
// (`quon-game 2>&-`, as some launchers do), so that no file or connection opened later takes
// the place of stdin, stdout or stderr and gets what is written there.
#pragma once

// Puts a descriptor that refuses writes on each of 0, 1 and 2 that is closed: a write to it
// fails with EBADF, as one to a closed descriptor does. Call first in main, before anything
// opens a file or a connection.
void hold_standard_fds();
