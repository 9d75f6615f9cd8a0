# Against a real icecast2 server fed by ffmpeg: the status page harvested like any page,
# then the chosen stream with its player service.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use File::Temp qw(tempdir);
use HTTP::Tiny;
use ParserRun;
use ServiceRun;
use RealIcecast;

my ($ice, $why) = RealIcecast->start(title => 'Loop Tune', artist => 'Tone Maker', name => 'Real Loop', mount => 'tone.ogg');
plan skip_all => $why unless $ice;

my $dir = tempdir(CLEANUP => 1);
my $page = $ice->url . '/status-json.xsl';
my $res = HTTP::Tiny->new(timeout => 5)->get($page);
ok($res->{success}, 'status page downloaded');
my $r = harvest_bytes($res->{content}, $page, 'My Icecast', dir => $dir);
is($r->{problem}, undef, 'well-formed');
is(scalar @{ $r->{items} }, 1, 'one source');
my $l = $r->{items}[0];
is($l->{url}, 'icecast:' . $ice->url . '/tone.ogg', 'source offered with the service');
is($l->{name}, 'Real Loop', 'stream name of the source');
is($l->{handler}, '*icecast', 'no download for the stream');

# The HTML status page of the same server: its mount, not the M3U/XSPF links beside it.
my $html = HTTP::Tiny->new(timeout => 5)->get($ice->url . '/status.xsl');
ok($html->{success}, 'HTML status page downloaded');
my $h = harvest_bytes($html->{content}, $ice->url . '/status.xsl', 'My Icecast');
is_deeply([ map { $_->{url} } @{ $h->{items} } ], [ 'icecast:' . $ice->url . '/tone.ogg' ], 'only the mount of the HTML status')
    or diag $h->{raw};

$r = harvest_bytes(undef, $l->{url}, $l->{name}, dir => $dir);
is($r->{items}[0]{url}, $ice->url . '/tone.ogg', 'plain stream to play');
is($r->{items}[0]{pserv}, 'icecast', 'with the service');

my $svc = ServiceRun->start(dir => $dir, arg => '');
my $s = $svc->screen(20);
is(ServiceRun::value($s, 'custom1'), 'Now playing: Tone Maker - Loop Tune', 'title on air from the real server');
like(ServiceRun::value($s, 'custom2'), qr/^Listeners: \d+ \(peak \d+\)$/, 'listeners from the real server');
like(ServiceRun::value($s, 'custom3'), qr/^Station: Real Loop/, 'station name');
$svc->close_input;
is($svc->wait_exit(10), 0, 'service ends');
$ice->stop;
done_testing;
