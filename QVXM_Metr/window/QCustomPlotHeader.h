#pragma once

// QCustomPlot's header declares its signals and loops with Qt's keywords, which this program
// turns off everywhere; they are lent to that header alone.
#define signals Q_SIGNALS
#define foreach Q_FOREACH
#include <qcustomplot.h>
#undef foreach
#undef signals
