// A window's file that takes a session from the program's news configuration, to read or drive it
// behind the engine's back: must not compile, as no window library sees the configuration.
#include "news/config_access/news_config.h"

namespace quarn {

bool windowTakesASession()
{
    NNTPSession* session = NewsConfig::global().findSession("Server");
    return session != nullptr && session->connect(0);
}

} // namespace quarn
