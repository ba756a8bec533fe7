#include "ui/news_tab.h"
