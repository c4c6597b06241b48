#include "services/keybot_client.h"

#include <gtest/gtest.h>
