# Proves that the news configuration keeps its sessions away from the user interface: the probes
# link what a news window links (quarn_news_ui) and take a session (a live NNTPSession*, with its
# connection and its lock): from the configuration itself, whose header no window library sees;
# from the news desk, which finds sessions for its own requests only; from the configuration desk,
# which keeps the configuration it refers to. Each must fail to compile for that reason; the
# engine's probe also links quarn_news_config and takes a session, which must compile. A compile
# that fails for any other reason fails this check, so a broken probe cannot pass as a refusal.
#   cmake -DBUILD_DIR=<build folder> -P this
# Each row, split at commas: probe, REFUSES or SEES, and for a refusal a pattern the compiler's
# words must match (GCC's and clang's).
set(prefix news_config_door_)
set(rows
  "window_takes_a_session,REFUSES,news/config_access/news_config.h'?:? (No such file or directory|file not found)"
  "window_asks_the_desk_for_a_session,REFUSES,(findSession[^\n]* is private within this context|findSession[^\n]* is a private member)"
  "window_asks_the_config_desk_for_the_config,REFUSES,(config_[^\n]* is private within this context|config_[^\n]* is a private member)"
  "engine_takes_a_session,SEES")
include(${CMAKE_CURRENT_LIST_DIR}/door_probes.cmake)
quarn_check_door_probes(${prefix} "the configuration's door" "a news window can take a session" ${rows})
