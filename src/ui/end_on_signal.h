#pragma once

namespace qev {

// Makes SIGTERM, SIGINT and SIGHUP close the window and end the application's event loops, as
// closing the window does, so that the controller stops and the port is closed with its
// exclusive flag cleared. A handler only writes into a pipe that the event loop watches. When
// the program ends by exit() instead (the display's connection lost), the exclusive flag of any
// port still open is cleared on the way out. Call once, after the application is made. On
// Windows it does nothing: closing the process there frees its ports.
void EndOnSignals();

// True once one of those signals has come: the window then closes without asking anything.
bool EndingBySignal();

}  // namespace qev
