#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qev {

// The window caption; also the application's title, used for the error box. UTF-8.
std::string ApplicationTitle();

// The About text: seven lines separated by a single carriage return, every second one empty.
std::string AboutText();

// A text (UTF-8) as a label shows it: each control character (U+0000..U+001F, U+007F..U+009F),
// NUL and line breaks included, becomes U+FFFD, so the text stays on one line with one mark per
// character.
std::string PrintableText(std::string_view Text);

// The message as the application's error box shows it: a full stop is appended when the last
// character sorts after ".".
std::string ErrorBoxText(std::string_view Message);

}  // namespace qev

namespace qev {

// Why the device does not hold what the user set: it did not acknowledge the write, the
// connection ended before it did, or the edit was never sent (made while the connection
// ended, or for the device that was there before).
enum class TNotTaken { NotAcknowledged, Dropped, NotSent };

// The status-bar text naming the settings (day names such as "Пн", or CecSettingName()) that
// the device did not take, in the order given.
std::string NotTakenText(TNotTaken Why, const std::vector<std::string>& Settings);
// The CEC parameters as NotTakenText names them.
std::string CecSettingName();
// The status-bar text for a command the device did not acknowledge: the clock's setting, the
// television's switching, or the television-state request.
enum class TDeviceCommand { SyncTime, TvOn, TvOff, TvState };
std::string NotAnsweredText(TDeviceCommand Command);
// The marker of a field whose device value is unknown: a write went unacknowledged and the
// read-back failed too, until the device is read again.
std::string UnconfirmedText();
// The marker of a field showing the device's value again after the device did not take the
// user's edit.
std::string RefusedText();

}  // namespace qev
