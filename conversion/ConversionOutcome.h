#ifndef CONVERSIONOUTCOME_H
#define CONVERSIONOUTCOME_H

#include <QMetaType>

// How the conversion of one file ended. On its own, so that front ends need
// not see the engine to know it.
enum class ConversionOutcome { Converted, Failed, Cancelled };

Q_DECLARE_METATYPE(ConversionOutcome)

#endif
