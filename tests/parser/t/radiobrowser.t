# The station directory through its JSON API, against loopback "servers" of which some fail.
use strict;
use warnings;
use utf8;
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use File::Temp qw(tempdir);
use IO::Socket::INET;
use ParserRun;
use LoopServer;
use lib $ENV{QUIVANER_PARSERS} // "$FindBin::Bin/../../../data/parsers";

my $tmp = tempdir(CLEANUP => 1);
my $log = "$tmp/requests.log";
my $good = LoopServer->start(ParserRun::fixture_dir() . '/radiobrowser', log => $log);
my $missing = LoopServer->start($tmp, log => "$tmp/missing.log");    # answers 404 to everything
my $closed = do {
    my $s = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => 0, Listen => 1);
    my $p = $s->sockport;
    close $s;
    "http://127.0.0.1:$p";
};
$ENV{QUIVANER_USER_AGENT} = 'Quivaner/9.9';

sub directory {
    my ($address, @servers) = @_;
    local $ENV{QUIVANER_DIRECTORY_SERVERS} = join ',', @servers;
    unlink $log;
    my $r = harvest_bytes(undef, $address, 'Directory', limit => 20);
    is($r->{problem}, undef, "$address: well-formed") or diag $r->{raw};
    my @requests = -f $log ? split /\n/, slurp($log) : ();
    $r->{requests} = \@requests;
    return $r;
}

subtest 'a search lists the working stations with their facts' => sub {
    my $r = directory('radiobrowser://search?tag=jazz&limit=10', $good->url);
    my @items = @{ $r->{items} };
    is_deeply([ map { $_->{name} } @items ], [ 'Loop Jazz FM', 'Kölner Welle – Nacht' ], 'broken station left out');
    my ($jazz, $koeln) = @items;
    is($jazz->{url}, 'http://127.0.0.1:9/jazz.mp3', 'the resolved address is played');
    is($jazz->{handler}, undef, 'played, not harvested');
    is($jazz->{descr}, 'Germany, MP3 128 kbps, jazz, smooth jazz', 'country, codec, bitrate and tags');
    is($jazz->{click}, $good->url . '/json/url/960e57c5-0601-11e8-ae97-52543be04c81', 'click address on the server asked');
    is($jazz->{vote}, $good->url . '/json/vote/960e57c5-0601-11e8-ae97-52543be04c81', 'vote address');
    is($koeln->{descr}, 'Germany, AAC+', 'no bitrate when unknown');
    is(scalar @{ $r->{requests} }, 1, 'one request');
    my ($line, $agent) = split /\t/, $r->{requests}[0];
    like($line, qr{^GET /json/stations/search\?}, 'search endpoint');
    like($line, qr/[?&]tag=jazz(&|\s)/, 'the tag');
    like($line, qr/[?&]hidebroken=true(&|\s)/, 'broken stations hidden');
    like($line, qr/[?&]limit=10(&|\s)/, 'explicit limit');
    is($agent, 'Quivaner/9.9', 'our User-Agent');
};

subtest 'a full page ends with a row for the next one' => sub {
    my $r = directory('radiobrowser://search?name=Loop&limit=3&offset=6', $good->url);
    my $more = $r->{items}[-1];
    is($more->{name}, 'more ...', 'last row');
    is($more->{handler}, '*radiobrowser', 'harvested without download');
    like($more->{url}, qr{\Aradiobrowser://search\?}, 'same view');
    like($more->{url}, qr/[?&]offset=9\b/, 'next offset');
    like($more->{url}, qr/[?&]name=Loop\b/, 'same search');
    like($r->{requests}[0], qr/[?&]offset=6\b/, 'this page asked at its offset');
    $r = directory('radiobrowser://search?name=Loop&limit=50', $good->url);
    ok(!grep({ $_->{name} eq 'more ...' } @{ $r->{items} }), 'a short page is the last');
};

subtest 'countries, tags and languages are folders of stations' => sub {
    my $r = directory('radiobrowser://countries', $good->url);
    my @items = @{ $r->{items} };
    is_deeply([ map { $_->{name} } @items ], [ 'Germany (3)', "Côte d'Ivoire (2)" ], 'named with their station count');
    is($items[0]{handler}, '*radiobrowser', 'a folder is harvested without download');
    like($items[1]{url}, qr{\Aradiobrowser://search\?country=C%C3%B4te%20d%27Ivoire&countryExact=true\z}, 'country stations');
    like($r->{requests}[0], qr{^GET /json/countries\?.*limit=100}, 'list asked with a limit');
    $r = directory('radiobrowser://tags', $good->url);
    is($r->{items}[1]{url}, 'radiobrowser://search?tag=news%20%26%20talk&tagExact=true', 'tag stations, escaped');
    $r = directory('radiobrowser://languages', $good->url);
    is($r->{items}[0]{url}, 'radiobrowser://search?language=german&languageExact=true', 'language stations');
};

subtest 'top lists are ordered searches' => sub {
    my $r = directory('radiobrowser://topvote', $good->url);
    like($r->{requests}[0], qr/order=votes&reverse=true/, 'by votes');
    $r = directory('radiobrowser://topclick', $good->url);
    like($r->{requests}[0], qr/order=clickcount&reverse=true/, 'by clicks');
    is($r->{items}[0]{name}, 'Loop Jazz FM', 'stations listed');
};

subtest 'a failing server is skipped' => sub {
    # The order is random; whichever comes first, every run must reach the working one.
    for my $run (1 .. 6) {
        my $r = directory('radiobrowser://search?tag=jazz', $closed, $missing->url, $good->url);
        is($r->{items}[0]{name}, 'Loop Jazz FM', "run $run reached the working server");
        is($r->{items}[0]{click}, $good->url . '/json/url/960e57c5-0601-11e8-ae97-52543be04c81', 'and counts the click there');
    }
    my $r = directory('radiobrowser://search?tag=jazz', $closed, $missing->url);
    is(scalar @{ $r->{items} }, 0, 'no server: no links');
    is($r->{errors}[0][0], 'the station directory cannot be reached', 'said plainly');
};

subtest 'without a fixed list the servers are the names behind the round-robin address' => sub {
    # The resolver's own answer for localhost stands in for the directory's name: no traffic.
    require Quivaner::RadioBrowser;
    local $Quivaner::RadioBrowser::DISCOVERY_NAME = 'localhost';
    local $ENV{QUIVANER_DIRECTORY_SERVERS} = '';
    my @servers = Quivaner::RadioBrowser::servers();
    ok(@servers >= 1, 'at least one server found');
    like($_, qr{\Ahttps://[A-Za-z0-9.-]+\z}, "$_: a name over https") for @servers;
    my %seen;
    ok(!grep({ $seen{$_}++ } @servers), 'each name once');
    local $ENV{QUIVANER_DIRECTORY_SERVERS} = 'ftp://x, http://127.0.0.1:1/, junk';
    is_deeply([ Quivaner::RadioBrowser::servers() ], [ 'http://127.0.0.1:1' ], 'only http(s) base addresses are taken');
};

# A server that answers one byte a second, for ever (bounded here at 60 s).
sub trickle_server {
    my $s = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => 0, Listen => 5, ReuseAddr => 1) or die "listen: $!";
    my $port = $s->sockport;
    my $pid = fork() // die "fork: $!";
    if ($pid == 0) {
        $SIG{ALRM} = sub { exit 0 };
        alarm 60;
        $SIG{PIPE} = 'IGNORE';
        while (my $c = $s->accept) {    # one client at a time: the parser asks it once a run
            $c->autoflush(1);
            print $c "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n[";
            while (1) { sleep 1; print $c ' ' or last }
            close $c;
        }
        exit 0;
    }
    close $s;
    return ($pid, "http://127.0.0.1:$port");
}

subtest 'a server that trickles its answer is given up for the next' => sub {
    my ($pid, $trickle) = trickle_server();
    for my $run (1 .. 4) {
        my $r = directory('radiobrowser://search?tag=jazz', $trickle, $good->url);
        ok(!$r->{timed_out}, "run $run ended by itself");
        is($r->{items}[0]{name}, 'Loop Jazz FM', "run $run reached the working server");
    }
    kill 'TERM', $pid;
    waitpid($pid, 0);
};

subtest 'hostile or unknown input' => sub {
    my $r = directory('radiobrowser://search?tag=jazz&limit=999999999&hidebroken=false', $good->url);
    like($r->{requests}[0], qr/limit=500\b/, 'limit capped');
    unlike($r->{requests}[0], qr/hidebroken=false/, 'broken stations stay hidden');
    $r = directory('radiobrowser://nonsense', $good->url);
    is($r->{errors}[0][0], 'unknown station directory view', 'unknown view');
    is(scalar @{ $r->{requests} }, 0, 'nothing asked');
};

done_testing;
