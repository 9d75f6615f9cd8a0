/*
 * Runs the converter's initialisation on a worker thread.
 */
#include "spectrum/fftstarter.h"

#include "spectrum/fftconverter.h"

FFTStarter::FFTStarter(FFTConverter *converter, QObject *parent)
    : QThread(parent), converter(converter)
{
}

void FFTStarter::run()
{
    // Returning from here emits finished(), even when planning failed.
    converter->initTrigger();
}
