#include "platform/serial.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace plat {
namespace {

std::string errno_text(int e) {
    return std::string(std::strerror(e));
}

// A failed call on an open port; EIO and ENXIO say that the device is gone.
Error port_error(int e) {
    return Error{errno_text(e), false, e == EIO || e == ENXIO};
}

speed_t speed_for(uint32_t baud) {
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    default: return 0;
    }
}

// A pseudo-terminal has no modem lines; the ioctl then fails with one of these.
bool no_modem_lines(int e) {
    return e == ENOTTY || e == EINVAL || e == ENOTSUP || e == EOPNOTSUPP;
}

} // namespace

bool baud_supported(uint32_t baud) {
    return speed_for(baud) != 0;
}

Result<std::unique_ptr<SerialPort>> SerialPort::open(const std::string &path, uint32_t baud, int read_timeout_ms) {
    speed_t sp = speed_for(baud);
    if (sp == 0) return make_error("débit non pris en charge : " + std::to_string(baud));
    // A name can be typed by hand: anything but a character device is refused
    // before it is opened, and the device opened must be the one looked at
    // and a terminal before anything about it is changed. The reason does not
    // name the port: whoever reports it names it already.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return make_error(errno_text(errno));
    if (!S_ISCHR(named.st_mode)) return make_error("pas un port série");
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return make_error(errno_text(errno));
    struct stat st {};
    termios tio{};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != named.st_rdev || tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        return make_error("pas un port série");
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        ::close(fd);
        return make_error(e == EWOULDBLOCK ? "port déjà utilisé" : errno_text(e));
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        int e = errno;
        ::close(fd);
        return make_error(errno_text(e));
    }
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, sp);
    cfsetospeed(&tio, sp);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        int e = errno;
        ::close(fd);
        return make_error(errno_text(e));
    }
    return std::unique_ptr<SerialPort>(new SerialPort(fd, path, baud, read_timeout_ms));
}

SerialPort::~SerialPort() {
    if (fd_ >= 0) {
        ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
}

Result<size_t> SerialPort::read(uint8_t *buf, size_t len) {
    return read(buf, len, timeout_ms_);
}

Result<size_t> SerialPort::read(uint8_t *buf, size_t len, int timeout_ms) {
    if (len == 0) return size_t{0};
    for (;;) {
        ssize_t n = ::read(fd_, buf, len);
        if (n > 0) return static_cast<size_t>(n);
        if (n == 0) {
            // With VMIN = VTIME = 0 a quiet line also reads 0 bytes; poll tells it from a hang-up.
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return port_error(errno);
        }
        pollfd p{fd_, POLLIN, 0};
        int r = ::poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
        if (r < 0) {
            if (errno == EINTR) continue;
            return port_error(errno);
        }
        if (r == 0) return Error{"délai de lecture dépassé", true};
        if (p.revents & POLLNVAL) return make_error("erreur d'entrée/sortie");
        // A hung-up terminal (device unplugged, pty master closed) stays readable
        // and reads as end of file: that is a lost port, not a quiet line.
        bool hung_up = (p.revents & (POLLHUP | POLLERR)) != 0;
        if ((p.revents & POLLIN) == 0) {
            if (hung_up) return lost_error("port série déconnecté");
            return Error{"délai de lecture dépassé", true};
        }
        ssize_t m = ::read(fd_, buf, len);
        if (m > 0) return static_cast<size_t>(m);
        if (m < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return port_error(errno);
        if (m == 0 && hung_up) return lost_error("port série déconnecté");
        return Error{"délai de lecture dépassé", true};
    }
}

Status SerialPort::write_all(std::span<const uint8_t> bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        auto n = write_some(bytes.subspan(off));
        if (!n) return n.error();
        if (*n > 0) {
            off += *n;
            continue;
        }
        // Each wait for room may last a second.
        pollfd p{fd_, POLLOUT, 0};
        int r = ::poll(&p, 1, 1000);
        if (r == 0) return make_error("délai d'écriture dépassé");
        if (r < 0 && errno != EINTR) return port_error(errno);
    }
    return {};
}

Result<size_t> SerialPort::write_some(std::span<const uint8_t> bytes) {
    for (;;) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return size_t{0};
        return port_error(errno);
    }
}

Status SerialPort::flush() {
    if (tcdrain(fd_) != 0) {
        int e = errno;
        if (e == ENOTTY || e == EINVAL) return {};
        return port_error(e);
    }
    return {};
}

static Status modem_line(int fd, int bit, bool on) {
    int b = bit;
    if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &b) != 0) {
        int e = errno;
        if (no_modem_lines(e)) return {};
        return port_error(e);
    }
    return {};
}

Status SerialPort::set_dtr(bool on) {
    return modem_line(fd_, TIOCM_DTR, on);
}
Status SerialPort::set_rts(bool on) {
    return modem_line(fd_, TIOCM_RTS, on);
}

Status SerialPort::clear_input() {
    if (tcflush(fd_, TCIFLUSH) != 0) return port_error(errno);
    return {};
}
Status SerialPort::clear_output() {
    if (tcflush(fd_, TCOFLUSH) != 0) return port_error(errno);
    return {};
}
Status SerialPort::clear_all() {
    if (tcflush(fd_, TCIOFLUSH) != 0) return port_error(errno);
    return {};
}

} // namespace plat
