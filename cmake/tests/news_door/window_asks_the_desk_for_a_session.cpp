// A window's file that asks the news desk it uses for the session behind a name: must not compile,
// as the desk finds sessions for its own requests only and answers windows with copies.
#include "news/news_desk.h"

namespace quarn {

bool windowAsksTheDeskForASession()
{
    NNTPSession* session = NewsDesk().findSession("Server");
    return session != nullptr;
}

} // namespace quarn
