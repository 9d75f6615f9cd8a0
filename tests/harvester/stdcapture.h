#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// Catches what the code under test writes to standard output or error (fd 1 or 2) until
// take(). Keep checks that print (QVERIFY, QTRY_*) outside the captured stretch.
class StdCapture
{
public:
    explicit StdCapture(int fd) : m_fd(fd)
    {
        std::fflush(m_fd == 1 ? stdout : stderr);
        if (!m_file.open())
            return;
        m_saved = ::dup(m_fd);
        ::dup2(m_file.handle(), m_fd);
    }
    ~StdCapture() { take(); }
    StdCapture(const StdCapture &) = delete;
    StdCapture &operator=(const StdCapture &) = delete;

    QByteArray take()
    {
        if (m_saved >= 0) {
            std::fflush(m_fd == 1 ? stdout : stderr);
            ::dup2(m_saved, m_fd);
            ::close(m_saved);
            m_saved = -1;
            QFile in(m_file.fileName());
            if (in.open(QIODevice::ReadOnly))
                m_text = in.readAll();
        }
        return m_text;
    }

private:
    int m_fd;
    int m_saved = -1;
    QTemporaryFile m_file;
    QByteArray m_text;
};
