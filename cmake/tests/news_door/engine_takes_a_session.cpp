// An engine's file that links the news configuration and takes a session from it: compiles, so the
// refusals of the other probes are the configuration's doors and not a broken probe.
#include "news/config_access/news_config.h"

namespace quarn {

bool engineTakesASession()
{
    NNTPSession* session = NewsConfig::global().findSession("Server");
    return session != nullptr && session->connect(0);
}

} // namespace quarn
