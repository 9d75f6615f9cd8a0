# The player service against a status server on the loopback interface: its screens, its
# buttons, its periodic refresh and its failures.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use File::Temp qw(tempdir);
use ParserRun;
use LoopServer;
use ServiceRun;

sub status_json {
    my ($title, $listeners) = @_;
    return qq({"icestats":{"server_id":"Icecast 2.4.4","source":[)
        . qq({"listenurl":"http://localhost:8000/other","server_name":"Other","title":"Wrong one","listeners":1},)
        . qq({"listenurl":"http://localhost:8000/live","server_name":"Loopback Live","genre":"various",)
        . qq("listeners":$listeners,"listener_peak":9,"artist":"The Artist","title":"$title","server_type":"audio/mpeg","bitrate":128}]}});
}

my $www = tempdir(CLEANUP => 1);
spit("$www/status-json.xsl", status_json('First <Song> & more', 3));
my $server = LoopServer->start($www);
my $stream = $server->url . '/live';

subtest 'screens and buttons for the stream the harvest offered' => sub {
    my $dir = tempdir(CLEANUP => 1);
    # the harvest step that offers the stream names it for the service
    my $r = harvest_bytes(undef, "icecast:$stream", 'Loopback Live', dir => $dir);
    is($r->{items}[0]{pserv}, 'icecast', 'harvest offers the service');

    my $svc = ServiceRun->start(dir => $dir, arg => '');
    my $s = $svc->screen;
    ok($s, 'first screen arrives') or return;
    is(ServiceRun::value($s, 'button1'), 'Refresh', 'button 1');
    is(ServiceRun::value($s, 'button2'), 'Recent titles', 'button 2');
    is(ServiceRun::value($s, 'button3'), 'Restart stream', 'button 3');
    is(ServiceRun::value($s, 'custom1'), 'Now playing: The Artist - First <Song> & more', 'title of the right mount, text intact');
    is(ServiceRun::value($s, 'custom2'), 'Listeners: 3 (peak 9)', 'listeners');
    is(ServiceRun::value($s, 'custom3'), 'Station: Loopback Live - various', 'station');
    is(ServiceRun::value($s, 'custom4'), 'Format: audio/mpeg, 128 kbps', 'format');
    is(ServiceRun::value($s, 'message'), 'Now playing: The Artist - First <Song> & more', 'new title announced');
    is((grep { $_->[0] =~ /^button/ } @$s)[0][1], 'button', 'buttons have the type button');

    spit("$www/status-json.xsl", status_json('Second', 5));
    $svc->type_in('button1');
    $s = $svc->screen;
    is(ServiceRun::value($s, 'custom1'), 'Now playing: The Artist - Second', 'refresh button reads the status again');
    is(ServiceRun::value($s, 'custom2'), 'Listeners: 5 (peak 9)', 'listeners updated');

    $svc->type_in('button2');
    $s = $svc->screen;
    is(ServiceRun::value($s, 'button2'), 'Now playing', 'button 2 now leads back');
    like(ServiceRun::value($s, 'custom1'), qr/^\d\d:\d\d The Artist - Second$/, 'newest title first');
    like(ServiceRun::value($s, 'custom2'), qr/^\d\d:\d\d The Artist - First <Song> & more$/, 'older title next');
    is(ServiceRun::value($s, 'message'), undef, 'switching views announces nothing');

    $svc->type_in('button3button2');    # two presses in one write, no line ends
    $s = $svc->screen;
    my ($cmd) = grep { $_->[1] eq 'command' } @$s;
    ok($cmd, 'restart button asks the program to restart the stream');
    $s = $svc->screen;
    is(ServiceRun::value($s, 'button2'), 'Recent titles', 'the second press is answered too');

    $svc->close_input;
    is($svc->wait_exit(10), 0, 'service ends when the program closes its input');
};

subtest 'periodic refresh' => sub {
    my $dir = tempdir(CLEANUP => 1);
    my $svc = ServiceRun->start(dir => $dir, arg => $stream, env => { QUIVANER_PSERV_INTERVAL => 1 });
    ok($svc->screen, 'first screen');
    spit("$www/status-json.xsl", status_json('Third', 7));
    my $s = $svc->screen(10);
    $s = $svc->screen(10) if $s && ServiceRun::value($s, 'custom1') !~ /Third/;
    is(ServiceRun::value($s, 'custom1'), 'Now playing: The Artist - Third', 'a new screen without any input');
    $svc->type_in('quit');
    is($svc->wait_exit(10), 0, 'quit ends the service');
};

subtest 'other status forms: status.xsl and SHOUTcast 7.html' => sub {
    my $html = tempdir(CLEANUP => 1);
    spit("$html/status.xsl", <<'HTML');
<html><head><title>Icecast Streaming Media Server</title></head><body>
<div class="roundbox"><div class="mounthead"><h3 class="mount">Mount Point /live</h3></div>
<table class="yellowkeys"><tbody>
<tr><td>Stream Name:</td><td class="streamstats">Html Station</td></tr>
<tr><td>Current Listeners:</td><td class="streamstats">4</td></tr>
<tr><td>Peak Listeners:</td><td class="streamstats">6</td></tr>
<tr><td>Currently playing:</td><td class="streamstats">Html &amp; Song</td></tr>
</tbody></table></div></body></html>
HTML
    my $hs = LoopServer->start($html);
    my $svc = ServiceRun->start(dir => $html, arg => $hs->url . '/live');
    my $s = $svc->screen;
    is(ServiceRun::value($s, 'custom1'), 'Now playing: Html & Song', 'status.xsl read');
    is(ServiceRun::value($s, 'custom2'), 'Listeners: 4 (peak 6)', 'listeners from status.xsl');
    $svc->close_input;
    $svc->wait_exit(10);

    my $sc = tempdir(CLEANUP => 1);
    spit("$sc/7.html", '<html><body>12,1,30,100,10,128,Shout, Artist - Tune</body></html>');
    my $ss = LoopServer->start($sc);
    $svc = ServiceRun->start(dir => $sc, arg => $ss->url . '/');
    $s = $svc->screen;
    is(ServiceRun::value($s, 'custom1'), 'Now playing: Shout, Artist - Tune', 'SHOUTcast title with a comma');
    is(ServiceRun::value($s, 'custom2'), 'Listeners: 12 (peak 30)', 'SHOUTcast listeners');
    $svc->close_input;
    $svc->wait_exit(10);
};

subtest 'failures are shown, the service keeps running' => sub {
    my $dir = tempdir(CLEANUP => 1);
    my $dead = LoopServer->start($dir);
    my $port = $dead->port;
    $dead->stop;
    my $svc = ServiceRun->start(dir => $dir, arg => "http://127.0.0.1:$port/live");
    my $s = $svc->screen;
    like(ServiceRun::value($s, 'custom5'), qr/^Status of 127\.0\.0\.1:$port: \S/, 'unreachable server explained');
    is(ServiceRun::value($s, 'button1'), 'Refresh', 'buttons stay');
    $svc->type_in('button1');
    ok($svc->screen, 'still answers');
    $svc->close_input;
    is($svc->wait_exit(10), 0, 'ends cleanly');

    my $redir = tempdir(CLEANUP => 1);
    spit("$redir/status-json.xsl.redirect", "file:///etc/passwd\n");
    spit("$redir/status.xsl.redirect", "ftp://127.0.0.1/x\n");
    my $rs = LoopServer->start($redir);
    $svc = ServiceRun->start(dir => $redir, arg => $rs->url . '/live');
    $s = $svc->screen;
    unlike(join(' ', map { $_->[2] // '' } @$s), qr/root:/, 'redirects to other schemes are not followed');
    like(ServiceRun::value($s, 'custom1'), qr/unknown/, 'no title');
    $svc->close_input;
    $svc->wait_exit(10);
};

subtest 'without a stream to watch' => sub {
    my $dir = tempdir(CLEANUP => 1);
    my $svc = ServiceRun->start(dir => $dir, arg => '');
    my $s = $svc->screen;
    like(ServiceRun::value($s, 'message'), qr/no information/, 'says so');
    is($svc->wait_exit(10), 0, 'and ends');
    $svc = ServiceRun->start(dir => $dir, arg => 'file:///etc/passwd');
    $s = $svc->screen;
    like(ServiceRun::value($s, 'message'), qr/no information/, 'a local file is no stream to watch');
    $svc->wait_exit(10);
};

$server->stop;
done_testing;
