package Quivaner::Service;
# The player service: while a stream with a service plays, shows what its Icecast (or
# SHOUTcast) server says about it - the title on air, listeners, station and format - and
# answers the three buttons. See docs/parser-protocol.md.
use strict;
use warnings;
use IO::Select;
use HTTP::Tiny;
use URI;
use POSIX ();
use Time::HiRes ();
use Quivaner::Text qw(decode_page clean_line xml_text strip_html);
use Quivaner::Directory;

our $INTERVAL = 20;    # seconds between two reads of the status page
our $TIMEOUT  = 4;     # seconds for one request
our $STATE    = 'pserv.state';
our $RECENT   = 5;

sub read_state {
    my %v;
    open(my $fh, '<:encoding(UTF-8)', $STATE) or return undef;
    while (my $line = <$fh>) {
        $v{$1} = clean_line($2) if $line =~ /\A(\w+)=(.*)\z/s;
    }
    close $fh;
    return \%v;
}

# The stream is named by the argument, or else by the harvest that offered it.
sub target {
    my ($arg) = @_;
    my %t;
    $arg = clean_line($arg // '');
    $arg =~ s/\Aicecast://i;
    if ($arg =~ m{\Ahttps?://}i) {
        %t = (url => $arg, name => '');
    } elsif (my $s = read_state()) {
        %t = (url => $s->{url} // '', name => $s->{name} // '');
    }
    return undef unless ($t{url} // '') =~ m{\Ahttps?://}i;
    my $u = URI->new($t{url});
    return undef unless $u->can('host') && $u->host ne '';
    $t{root}  = $u->scheme . '://' . $u->host_port;
    $t{mount} = $u->path eq '' ? '/' : $u->path;
    $t{server} = $u->host_port;
    return \%t;
}

sub http {
    return HTTP::Tiny->new(
        timeout      => $TIMEOUT,
        max_redirect => 2,
        max_size     => 2_000_000,
        agent        => 'Mozilla/5.0 (compatible; Quivaner-pserv/0.24)',
        verify_SSL   => 1,
    );
}

sub pick_source {
    my ($t, @src) = @_;
    for my $s (@src) {
        my $m = $s->{mount} // '';
        if ($m eq '' && ($s->{listenurl} // '') ne '') {
            my $l = URI->new($s->{listenurl});
            $m = $l->can('path') ? $l->path : '';
        }
        return $s if $m eq $t->{mount};
    }
    return @src == 1 ? $src[0] : undef;
}

# Reads the server's status: Icecast's JSON status, its HTML status page, SHOUTcast's
# 7.html. Returns (source hash, undef) or (undef, reason).
sub fetch_status {
    my ($t) = @_;
    my $h = http();
    my $reason = 'no status page';
    for my $try ([ json => '/status-json.xsl' ], [ html => '/status.xsl' ], [ shoutcast => '/7.html' ]) {
        my ($how, $path) = @$try;
        my $r = $h->get($t->{root} . $path);
        if (!$r->{success}) {
            $reason = $r->{status} == 599 ? clean_line((split /\n/, $r->{content} // '')[0] // 'no connection')
                                          : "HTTP $r->{status} $r->{reason}";
            last if $r->{status} == 599 && $how eq 'json';    # the server is not reachable at all
            next;
        }
        my ($text) = decode_page($r->{content} // '');
        my @src;
        if ($how eq 'json') {
            @src = Quivaner::Directory::icecast_sources_json($text);
        } elsif ($how eq 'html') {
            @src = Quivaner::Directory::icecast_sources_html($text);
        } elsif ($text =~ m{<body[^>]*>\s*(\d+),(\d+),(\d+),(\d+),(\d+),(\d+),(.*?)\s*</body>}is) {
            @src = ({ mount => $t->{mount}, listeners => $1, listener_peak => $3, bitrate => $6,
                      title => clean_line(strip_html($7)), server_type => 'SHOUTcast' });
        }
        next unless @src;
        my $s = pick_source($t, @src);
        return ($s, undef) if $s;
        $reason = "the server does not list $t->{mount}";
    }
    return (undef, $reason);
}

sub field {
    my ($name, $type, $value) = @_;
    return '<field><name>' . xml_text($name) . '</name><type>' . xml_text($type) . '</type><value>'
        . xml_text(clean_line($value)) . '</value></field>';
}

sub now_playing {
    my ($s) = @_;
    return Quivaner::Directory::source_title($s);
}

sub screen {
    my ($st, @extra) = @_;
    my @f = (
        field('button1', 'button', 'Refresh'),
        field('button2', 'button', $st->{view} eq 'now' ? 'Recent titles' : 'Now playing'),
        field('button3', 'button', 'Restart stream'),
    );
    my @lines;
    if ($st->{view} eq 'recent') {
        @lines = map { "$_->[0] $_->[1]" } @{ $st->{recent} };
        @lines = ('Recent titles: none announced yet') unless @lines;
    } elsif (my $s = $st->{source}) {
        my $title = now_playing($s);
        my $listeners = clean_line($s->{listeners});
        my $peak = clean_line($s->{listener_peak});
        my $station = join(' - ', grep { $_ ne '' } clean_line($s->{server_name}), clean_line($s->{genre}));
        my $format = join(', ', grep { $_ ne '' } clean_line($s->{server_type}),
            Quivaner::Directory::kbps($s->{bitrate} || $s->{'ice-bitrate'} || $s->{audio_bitrate}));
        @lines = (
            'Now playing: ' . ($title ne '' ? $title : '(no title announced)'),
            $listeners ne '' ? "Listeners: $listeners" . ($peak ne '' ? " (peak $peak)" : '') : 'Listeners: unknown',
            'Station: ' . ($station ne '' ? $station : $st->{target}{name} || $st->{target}{server}),
            'Format: ' . ($format ne '' ? $format : 'unknown'),
            "Status of $st->{target}{server} at $st->{checked}",
        );
    } else {
        @lines = ('Now playing: unknown', '', '', '',
            "Status of $st->{target}{server}: " . ($st->{error} // 'not read yet'));
    }
    for my $i (1 .. $RECENT) {
        push @f, field("custom$i", 'text', $lines[ $i - 1 ] // '');
    }
    push @f, @extra;
    return '<screen>' . join('', @f) . "</screen>\n";
}

sub refresh {
    my ($st) = @_;
    my ($s, $err) = fetch_status($st->{target});
    $st->{checked} = POSIX::strftime('%H:%M:%S', localtime);
    $st->{source} = $s;
    $st->{error} = $err;
    return () unless $s;
    my $title = now_playing($s);
    return () if $title eq '' || $title eq $st->{last_title};
    $st->{last_title} = $title;
    unshift @{ $st->{recent} }, [ POSIX::strftime('%H:%M', localtime), $title ];
    splice(@{ $st->{recent} }, $RECENT) if @{ $st->{recent} } > $RECENT;
    return (field('message', 'text', "Now playing: $title"));
}

sub run {
    my ($arg) = @_;
    my $interval = ($ENV{QUIVANER_PSERV_INTERVAL} // '') =~ /^\d+(?:\.\d+)?$/ && $ENV{QUIVANER_PSERV_INTERVAL} > 0
        ? $ENV{QUIVANER_PSERV_INTERVAL} : $INTERVAL;
    my $t = target($arg);
    unless ($t) {
        print '<screen>' . field('message', 'text', 'Player service: no information about this stream') . "</screen>\n";
        return 0;
    }
    my $st = { target => $t, view => 'now', recent => [], last_title => '', source => undef, error => undef, checked => '' };
    print screen($st, refresh($st));

    my $sel = IO::Select->new(\*STDIN);
    my $buf = '';
    my $next = Time::HiRes::time() + $interval;
    while (1) {
        my $wait = $next - Time::HiRes::time();
        if ($wait > 0 && $sel->can_read($wait)) {
            my $n = sysread(STDIN, my $chunk, 4096);
            return 0 unless $n;    # the program closed its end
            $buf .= $chunk;
            # Button names arrive without line ends, several may come in one read.
            my $used = 0;
            while ($buf =~ /(button[123]|refresh|quit)/gi) {
                my $cmd = lc $1;
                $used = pos($buf);
                return 0 if $cmd eq 'quit';
                if ($cmd eq 'button1' || $cmd eq 'refresh') {
                    print screen($st, refresh($st));
                    $next = Time::HiRes::time() + $interval;
                } elsif ($cmd eq 'button2') {
                    $st->{view} = $st->{view} eq 'now' ? 'recent' : 'now';
                    print screen($st);
                } else {
                    print screen($st, field('message', 'text', 'Restarting the stream'), field('restart', 'command', ''));
                }
            }
            $buf = substr($buf, $used);
            $buf = substr($buf, -8) if length $buf > 8;
            next;
        }
        next if $wait > 0;
        print screen($st, refresh($st));
        $next = Time::HiRes::time() + $interval;
    }
}

1;
