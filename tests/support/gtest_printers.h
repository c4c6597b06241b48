// GoogleTest prints UTF-16 text itself; this header gathers printers for the system's own types.
#pragma once
