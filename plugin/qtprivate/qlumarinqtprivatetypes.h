// The private classes of Qt that the plugin builds upon and that no function can hide: the
// file engine's bases, and the debug service's base, its factory's and the packet it reads and
// writes. Nothing else outside this folder includes a private header.
#ifndef QLUMARINQTPRIVATETYPES_H
#define QLUMARINQTPRIVATETYPES_H

#include <private/qabstractfileengine_p.h>
#include <private/qpacket_p.h>
#include <private/qqmldebugconnector_p.h>
#include <private/qqmldebugservice_p.h>
#include <private/qqmldebugservicefactory_p.h>

#endif // QLUMARINQTPRIVATETYPES_H
