#include <security.h>
