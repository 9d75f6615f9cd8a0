package LoopServer;
# A small HTTP server on the loopback interface, run in a child process. It serves the
# files of a directory by their path ("/status-json.xsl" -> "$dir/status-json.xsl"); a file
# "$path.redirect" answers with a redirect to the address it holds. Everything else is 404.
use strict;
use warnings;
use IO::Socket::INET;

# With a log file, each request line and its User-Agent are appended to it.
sub start {
    my ($class, $dir, %o) = @_;
    my $sock = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => 0, Listen => 10, ReuseAddr => 1)
        or die "listen: $!";
    my $port = $sock->sockport;
    my $pid = fork() // die "fork: $!";
    if ($pid == 0) {
        $SIG{TERM} = sub { exit 0 };
        while (my $c = $sock->accept) {
            $c->autoflush(1);
            my $req = '';
            while (defined(my $line = <$c>)) {
                $req .= $line;
                last if $line =~ /^\r?\n$/;
            }
            if ($o{log} && open(my $log, '>>', $o{log})) {
                my ($line) = $req =~ /\A([^\r\n]*)/;
                my ($agent) = $req =~ /^User-Agent:\s*([^\r\n]*)/mi;
                print {$log} "$line\t" . ($agent // '') . "\n";
                close $log;
            }
            my ($path) = $req =~ m{^GET\s+(/[^\s?]*)};
            $path //= '/';
            $path =~ s{\.\.}{}g;
            my $file = "$dir$path";
            if (-f "$file.redirect") {
                open(my $fh, '<', "$file.redirect");
                chomp(my $to = <$fh> // '');
                print $c "HTTP/1.0 302 Found\r\nLocation: $to\r\nContent-Length: 0\r\n\r\n";
            } elsif (-f $file) {
                open(my $fh, '<:raw', $file);
                local $/;
                my $body = <$fh> // '';
                print $c "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " . length($body) . "\r\n\r\n$body";
            } else {
                print $c "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found";
            }
            close $c;
        }
        exit 0;
    }
    close $sock;
    return bless { pid => $pid, port => $port }, $class;
}

sub port { $_[0]{port} }
sub url  { "http://127.0.0.1:$_[0]{port}" }

sub stop {
    my ($self) = @_;
    return unless $self->{pid};
    kill 'TERM', $self->{pid};
    waitpid($self->{pid}, 0);
    $self->{pid} = undef;
}

sub DESTROY { $_[0]->stop }

1;
