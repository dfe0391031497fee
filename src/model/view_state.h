#pragma once

// The main window and its panels as the core keeps them.
#include "model/main_view.h"
#include "model/table_store.h"
