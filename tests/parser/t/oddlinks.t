# One link that the address library cannot take (a scheme of 250 letters makes it die) or
# one value that is far too long costs that link alone: the rest of the page comes out.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Test::More;
use ParserRun;

my $ODD = ('a' x 250) . ':x';
my $H   = 'http://h.example';
my $LONG = "$H/" . ('x' x 20_000) . '.asf';

sub urls { [ map { $_->{url} } @{ $_[0]{items} } ] }

# [what, page, page address, expected links]
my @cases = (
    [ 'web page anchor', "<html><body><a href=\"a.mp3\">A</a><a href=\"$ODD\">odd</a><a href=\"b.mp3\">B</a></body></html>",
      "$H/p.html", [ "$H/a.mp3", "$H/b.mp3" ] ],
    [ 'web page media and logo', "<html><head><meta property=\"og:image\" content=\"$ODD\"></head><body>"
      . "<audio src=\"a.mp3\" poster=\"$ODD\"></audio><video src=\"$ODD\"></video><a href=\"b.mp3\">B</a></body></html>",
      "$H/p.html", [ "$H/a.mp3", "$H/b.mp3" ] ],
    [ 'web page base', "<html><head><base href=\"$ODD\"></head><body><a href=\"$H/a.mp3\">A</a></body></html>",
      "$H/p.html", ["$H/a.mp3"] ],
    [ 'address in page text', "<html><body>listen at $H/a.mp3 or $ODD or $H/b.mp3</body></html>",
      "$H/p.html", [ "$H/a.mp3", "$H/b.mp3" ] ],
    [ 'M3U entry', "#EXTM3U\n#EXTINF:-1 tvg-logo=\"$ODD\",A\n$H/a.mp3\n#EXTINF:-1,Odd\n$ODD\n#EXTINF:-1,B\n$H/b.mp3\n",
      "$H/l.m3u", [ "$H/a.mp3", "$H/b.mp3" ] ],
    [ 'PLS entry', "[playlist]\nFile1=$H/a.mp3\nTitle1=A\nFile2=$ODD\nTitle2=Odd\nFile3=$H/b.mp3\nTitle3=B\n",
      "$H/l.pls", [ "$H/a.mp3", "$H/b.mp3" ] ],
    [ 'ASX references', "<asx><entry><title>A</title><ref href=\"$ODD\"/><ref href=\"$H/a.asf\"/></entry>"
      . "<entry><title>B</title><ref href=\"$H/b.asf\"/></entry></asx>", "$H/l.asx", [ "$H/b.asf" ] ],
    [ 'XSPF track', "<playlist><trackList><track><location>$ODD</location></track>"
      . "<track><location>$H/a.mp3</location><image>$ODD</image></track></trackList></playlist>", "$H/l.xspf", ["$H/a.mp3"] ],
    [ 'RSS enclosure and image', "<rss><channel><image><url>$ODD</url></image><item><title>A</title><enclosure url=\"$ODD\"/></item>"
      . "<item><title>B</title><enclosure url=\"$H/b.mp3\"/></item></channel></rss>", "$H/feed", ["$H/b.mp3"] ],
    [ 'Atom base, page and image', "<feed xml:base=\"$ODD\" xmlns=\"http://www.w3.org/2005/Atom\"><logo>$ODD</logo>"
      . "<entry xml:base=\"$ODD\"><link rel=\"alternate\" href=\"$ODD\"/><link rel=\"enclosure\" href=\"$H/a.mp3\"/></entry>"
      . "<entry><link rel=\"enclosure\" href=\"$H/b.mp3\"/></entry></feed>", "$H/feed", [ "$H/a.mp3", "$H/b.mp3" ] ],
    [ 'Icecast directory', "<directory><entry><server_name>Odd</server_name><listen_url>$ODD</listen_url></entry>"
      . "<entry><server_name>A</server_name><listen_url>$H:8000/a</listen_url></entry></directory>", "$H/yp.xml",
      ["icecast:$H:8000/a"] ],
    [ 'Icecast status', "{\"icestats\":{\"source\":[{\"listenurl\":\"$ODD\",\"server_name\":\"Odd\"},"
      . "{\"listenurl\":\"$H:8000/a\",\"server_name\":\"A\"}]}}", "$H:8000/status-json.xsl", ["icecast:$H:8000/a"] ],
    [ 'radio-browser results', "[{\"name\":\"Odd\",\"url\":\"$ODD\"},{\"name\":\"A\",\"url\":\"$H/a.mp3\",\"favicon\":\"$ODD\"}]",
      "$H/json", ["$H/a.mp3"] ],
    [ 'SHOUTcast directory', "<stationlist><tunein base=\"$ODD\"/><station name=\"A\" id=\"1\"/></stationlist>",
      "$H/sc.xml", ['http://yp.shoutcast.com/sbin/tunein-station.pls?id=1'] ],
    [ 'page address itself', "<html><body><a href=\"$H/a.mp3\">A</a></body></html>", $ODD, ["$H/a.mp3"] ],
);

for my $c (@cases) {
    my ($what, $page, $url, $want) = @$c;
    my $r = harvest_bytes($page, $url, 'N', limit => 60);
    is($r->{problem}, undef, "$what: well-formed");
    is_deeply(urls($r), $want, "$what: the other links come out") or diag $r->{stderr};
}

subtest 'a too long ASX attribute drops only itself' => sub {
    my $asx = "<asx version=\"3.0\"><title>List</title>"
        . "<entry><title>One</title><ref href=\"$LONG\"/><ref href=\"$H/one.asf\"/><ref href=\"$H/one-b.asf\"/></entry>"
        . "<entry clientskip=\"" . ('n' x 20_000) . "\"><title>Two</title><ref href=\"$H/two.asf\"/></entry>"
        . "<entry><title>Three</title><ref href=\"$H/three.asf\" x=\"" . ('y' x 100_000) . "\"/></entry></asx>";
    my $r = harvest_bytes($asx, "$H/l.asx", 'N', limit => 60);
    is($r->{problem}, undef, 'well-formed');
    is_deeply(urls($r), [ "$H/one.asf", "$H/two.asf", "$H/three.asf" ], 'every entry is kept');
    is_deeply([ map { $_->{name} } @{ $r->{items} } ], [ 'One', 'Two', 'Three' ], 'with its own title');
    is_deeply([ map { $_->[2] } grep { $_->[0] eq 'alternative' } @{ $r->{items}[0]{meta} } ], ["$H/one-b.asf"],
        'the long reference is no alternative either');
};

done_testing;
