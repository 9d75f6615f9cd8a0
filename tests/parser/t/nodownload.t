# Handlers beginning with "*": the program runs the script without a download, and
# list.xml still holds the page of an earlier harvest.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use File::Temp qw(tempdir);
use ParserRun;

sub urls { [ map { $_->{url} } @{ $_[0]{items} } ] }

subtest 'an icecast: address gives the plain stream with the player service' => sub {
    my $dir = tempdir(CLEANUP => 1);
    my $r = harvest_fixture('yp.xml', 'http://dir.example/yp.xml', 'Directory', dir => $dir);
    my ($jazz) = grep { $_->{name} eq 'Jazz & Blues' } @{ $r->{items} };
    is($jazz->{handler}, '*icecast', 'directory entry asks for no download');
    $r = harvest_bytes(undef, $jazz->{url}, $jazz->{name}, dir => $dir);
    is($r->{problem}, undef, 'well-formed');
    is(scalar @{ $r->{items} }, 1, 'exactly one link, so the browser plays it at once');
    my $l = $r->{items}[0];
    is($l->{url}, 'http://ice.example.org:8000/jazz', 'the stream itself');
    is($l->{name}, 'Jazz & Blues', 'named as the entry');
    is($l->{handler} // '', '', 'played, not harvested again');
    is($l->{pserv}, 'icecast', 'with the player service');
    is(slurp("$dir/pserv.state"), "pserv=icecast\nurl=http://ice.example.org:8000/jazz\nname=Jazz & Blues\n",
        'the service learns which stream plays');
};

subtest 'a stale list.xml is not read again for another address' => sub {
    my $dir = tempdir(CLEANUP => 1);
    my $r = harvest_fixture('station.pls', 'http://a.example/station.pls', 'A', dir => $dir);
    is(scalar @{ $r->{items} }, 2, 'first harvest reads the download');
    $r = harvest_bytes(undef, 'http://b.example:8000/live', 'B', dir => $dir);
    is_deeply(urls($r), ['http://b.example:8000/live'], 'no-download run offers the address itself');
    is($r->{items}[0]{name}, 'B', 'with its name');
    $r = harvest_bytes(undef, 'http://b.example/list.m3u', 'B2', dir => $dir);
    is($r->{items}[0]{handler}, 'playlist', 'a playlist address is downloaded on the next step');
    $r = harvest_fixture('noheader.pls', 'http://c.example/other.pls', 'C', dir => $dir);
    is_deeply(urls($r), ['http://nh.example.com/stream'], 'a new download is read as usual');
    $r = harvest_bytes(undef, 'http://c.example/other.pls', 'C', dir => $dir);
    is_deeply(urls($r), ['http://nh.example.com/stream'], 'the same address again reads the same file');
};

subtest 'no list.xml at all' => sub {
    my $dir = tempdir(CLEANUP => 1);
    my $r = harvest_bytes(undef, 'http://n.example/stream.ogg', 'N', dir => $dir);
    is_deeply(urls($r), ['http://n.example/stream.ogg'], 'the address itself');
    $r = harvest_bytes(undef, 'javascript:alert(1)', 'N', dir => $dir);
    is(scalar @{ $r->{items} }, 0, 'nothing unplayable');
    like($r->{errors}[0][0], qr/nothing was downloaded/, 'explained');
};

subtest 'a harvest with one serviced link records it; several links record nothing' => sub {
    my $dir = tempdir(CLEANUP => 1);
    harvest_fixture('status-json.xsl', 'http://ice.example.org:8000/status-json.xsl', 'S', dir => $dir);
    ok(!-e "$dir/pserv.state", 'a list of several stations names no stream');
};

done_testing;
