// Boost.JSON's compiled part, built once for the Windows prefix.
#include <boost/json/src.hpp>
