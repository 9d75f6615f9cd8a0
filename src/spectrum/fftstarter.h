#pragma once

#include <QThread>

class FFTConverter;

// Makes the converter's plan off the GUI thread, once.
class FFTStarter : public QThread
{
    Q_OBJECT
public:
    explicit FFTStarter(FFTConverter *converter, QObject *parent = nullptr);

protected:
    void run() override;

private:
    FFTConverter *converter;
};
