// The proxy password's own file: the password has to be sent to the proxy and so cannot be kept
// as a hash, so it lives apart from the plain settings, in a file beside the user's settings that
// only its owner may read or write (0600), replaced whole on every write. It never reaches a
// trace, a message box or the settings file.
//
// Threads: functions of their arguments and the file, with no state of their own: any thread (the
// program reads the file at start-up and writes it when the settings are saved).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quarn {

// The file that keeps the password of the user settings file settingsFile ("" when the settings
// are not kept in a file).
std::filesystem::path ProxySecretPath(const std::filesystem::path& settingsFile);

// Writes the password (owner-only, replaced whole); an empty password removes the file.
[[nodiscard]] bool WriteProxySecret(const std::filesystem::path& file, const std::string& password);

// The stored password: empty when there is no file; nullopt when it cannot be read. A file that
// others could read is made owner-only first.
[[nodiscard]] std::optional<std::string> ReadProxySecret(const std::filesystem::path& file);

} // namespace quarn
