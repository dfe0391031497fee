#pragma once

// What a front-end needs of the machine besides the core, offered with the client so that a
// front-end depends on nothing below it: signals (Ctrl+C, a termination request), the program
// folder's lock and the way a second program asks the first to come forward, the process's
// identity, the system's web browser and credential store, the terminal, files only the user may
// read, local time and the text of a path.
#include "platform/credential_store.h"
#include "platform/folder_lock.h"
#include "platform/local_time.h"
#include "platform/path_text.h"
#include "platform/private_file.h"
#include "platform/process_info.h"
#include "platform/raise_channel.h"
#include "platform/signal_watcher.h"
#include "platform/system_url_opener.h"
#include "platform/terminal.h"
