#include "news/ui/news_tab.h"
#include "news_messages.h"
