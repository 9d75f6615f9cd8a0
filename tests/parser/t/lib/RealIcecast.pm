package RealIcecast;
# A real icecast2 server on a free loopback port, fed by ffmpeg with a tone whose stream
# title is known. Returns undef (with a reason) when the programs are missing.
use strict;
use warnings;
use IO::Socket::INET;
use HTTP::Tiny;
use File::Temp qw(tempdir);
use POSIX ':sys_wait_h';

sub which {
    my ($p) = @_;
    for my $d (split /:/, $ENV{PATH} // '', -1) {
        return "$d/$p" if $d ne '' && -x "$d/$p";
    }
    for my $d (qw(/usr/bin /usr/sbin)) { return "$d/$p" if -x "$d/$p" }
    return undef;
}

sub free_port {
    my $s = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => 0, Listen => 1) or die "$!";
    my $p = $s->sockport;
    close $s;
    return $p;
}

sub spawn {
    my ($log, @cmd) = @_;
    my $pid = fork() // die "fork: $!";
    if ($pid == 0) {
        open(STDIN, '<', '/dev/null');
        open(STDOUT, '>', $log);
        open(STDERR, '>&', \*STDOUT);
        exec { $cmd[0] } @cmd;
        exit 127;
    }
    return $pid;
}

sub start {
    my ($class, %o) = @_;
    my $icecast = which('icecast2') or return (undef, 'icecast2 is not installed');
    my $ffmpeg  = which('ffmpeg')   or return (undef, 'ffmpeg is not installed');
    my $web = -d '/usr/share/icecast2/web' ? '/usr/share/icecast2' : return (undef, 'icecast2 web files missing');
    my $dir = tempdir(CLEANUP => 1);
    my $port = free_port();
    mkdir "$dir/log";
    # icecast2 refuses to run as root unless it may drop to another user
    my $owner = '';
    if ($> == 0) {
        $owner = '<changeowner><user>nobody</user><group>nogroup</group></changeowner>';
        chmod 0755, $dir;
        chmod 0777, "$dir/log";
    }
    open(my $fh, '>', "$dir/icecast.xml") or die "$!";
    print {$fh} <<"XML";
<icecast>
  <location>loopback</location><admin>test\@localhost</admin>
  <limits><clients>20</clients><sources>4</sources><source-timeout>10</source-timeout></limits>
  <authentication><source-password>srcpass</source-password><admin-user>admin</admin-user><admin-password>admpass</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>$port</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <paths><basedir>$dir</basedir><logdir>$dir/log</logdir><webroot>$web/web</webroot><adminroot>$web/admin</adminroot></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot>$owner</security>
</icecast>
XML
    close $fh;
    my $self = bless { dir => $dir, port => $port, pids => [] }, $class;
    push @{ $self->{pids} }, spawn("$dir/icecast.out", $icecast, '-c', "$dir/icecast.xml");
    my $http = HTTP::Tiny->new(timeout => 2);
    my $up = 0;
    for (1 .. 50) {
        if ($http->get($self->url . '/status-json.xsl')->{success}) { $up = 1; last }
        select(undef, undef, undef, 0.1);
    }
    return (undef, 'icecast2 did not start') unless $up;
    push @{ $self->{pids} }, spawn("$dir/ffmpeg.out", $ffmpeg, qw(-hide_banner -loglevel error -re -f lavfi -i),
        'sine=frequency=440:sample_rate=44100', qw(-c:a libvorbis -b:a 64k -ac 1),
        '-metadata', "title=$o{title}", '-metadata', "artist=$o{artist}", qw(-content_type application/ogg),
        '-ice_name', $o{name}, '-ice_genre', 'test', qw(-f ogg),
        "icecast://source:srcpass\@127.0.0.1:$port/$o{mount}");
    for (1 .. 100) {
        my $r = $http->get($self->url . '/status-json.xsl');
        if ($r->{success} && $r->{content} =~ /"listenurl"/ && $r->{content} =~ /\Q$o{title}\E/) { return $self }
        select(undef, undef, undef, 0.1);
    }
    return (undef, 'ffmpeg could not feed icecast2');
}

sub url { "http://127.0.0.1:$_[0]{port}" }

sub stop {
    my ($self) = @_;
    for my $pid (reverse @{ $self->{pids} }) {
        kill 'TERM', $pid;
        for (1 .. 50) { last if waitpid($pid, WNOHANG) == $pid; select(undef, undef, undef, 0.1) }
        if (kill 0, $pid) { kill 'KILL', $pid; waitpid($pid, 0) }
    }
    $self->{pids} = [];
}

sub DESTROY { $_[0]->stop }

1;
