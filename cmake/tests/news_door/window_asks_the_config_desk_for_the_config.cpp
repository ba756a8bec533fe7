// A window's file that takes the configuration the configuration desk refers to, to look a session
// up there: must not compile, as the desk keeps its configuration to itself.
#include "news/news_config_desk.h"

namespace quarn {

bool windowAsksTheConfigDeskForTheConfig()
{
    NewsConfigDesk desk;
    NewsConfig& config = desk.config_;
    (void)config;
    return true;
}

} // namespace quarn
