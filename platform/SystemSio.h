// The serial library the programs use on this system: polled Win32 calls on Windows (QSerialPort's
// reads there wait on communication events that some drivers and wine never signal), QSerialPort
// elsewhere. Both resolve port numbers through a PortMap (portMap()).
#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN
#include "WinSio.h"
using SystemSio = WinSio;
#else
#include "QtSio.h"
using SystemSio = QtSio;
#endif
