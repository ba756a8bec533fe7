#include "store/../../news/news_messages.h"
