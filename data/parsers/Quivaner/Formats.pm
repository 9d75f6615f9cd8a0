package Quivaner::Formats;
# Recognises what a downloaded file is by its content (servers often name the wrong type,
# text/html for a playlist for example) and hands it to the reader of that format.
use strict;
use warnings;
use Quivaner::Text qw(clean_line);
use Quivaner::Xml qw(parse_xml root_name);
use Quivaner::Playlists;
use Quivaner::Feeds;
use Quivaner::Directory;
use Quivaner::Html;
use JSON::PP ();

# Returns a short name of the format found (and, for web pages, their title).
sub parse {
    my ($text, $links, %o) = @_;
    my $head = substr($text, 0, 4096);
    $head =~ s/\A\s+//;
    return 'empty' if $head eq '';

    if ($head =~ /\A\{/) {
        my @src = Quivaner::Directory::icecast_sources_json($text);
        if (@src) { Quivaner::Directory::add_sources($links, $links->base, @src); return 'icecast status' }
        if ($head =~ m{"version"\s*+:\s*+"https?://jsonfeed\.org/}) {
            my $data;
            # JSON::PP dies on malformed input; the block eval only catches that.
            eval { $data = JSON::PP->new->utf8(0)->relaxed->decode($text); 1 };
            if (ref $data eq 'HASH') { Quivaner::Feeds::parse_json_feed($data, $links, %o); return 'JSON feed' }
        }
        return 'json';
    }
    if ($head =~ /\A\[\s*[\{\]]/) {
        return Quivaner::Directory::parse_radiobrowser_json($text, $links) ? 'radio-browser' : 'json';
    }
    unless ($head =~ /\A</) {
        if ($head =~ /\A\[playlist\]/i || $text =~ /^\h*+file\d++\h*+=/mi) {
            Quivaner::Playlists::parse_pls($text, $links, %o);
            return 'pls';
        }
        if ($head =~ /\A\[reference\]/i || $text =~ /^\h*+ref\d++\h*+=/mi) {
            Quivaner::Playlists::parse_reference($text, $links, %o);
            return 'reference';
        }
        if ($head =~ /\A\[(?:internetshortcut|default|\{)/i || $text =~ /^\h*+url\h*+=\h*+\S/mi) {
            Quivaner::Playlists::parse_shortcut($text, $links, %o);
            return 'shortcut';
        }
        if ($head =~ /\A#EXT/i || Quivaner::Playlists::looks_like_url_list($text)) {
            return Quivaner::Playlists::is_hls($text) ? (Quivaner::Playlists::parse_hls($text, $links, %o), 'hls')[1]
                                                      : (Quivaner::Playlists::parse_m3u($text, $links, %o), 'm3u')[1];
        }
        if ($head =~ m{\A(?:rtsp|pnm|http)://}i) {
            Quivaner::Playlists::parse_ram($text, $links, %o);
            return 'ram';
        }
        return 'unknown';
    }

    my $root = root_name($text);
    if ($root eq 'asx') {
        Quivaner::Playlists::parse_asx(substr($text, 0, 4_000_000), $links, %o);
        return 'asx';
    }
    if ($root eq 'playlist' && $text =~ /<\s*(?:\w+:)?tracklist\b/i) {
        Quivaner::Playlists::parse_xspf($text, $links, %o);
        return 'xspf';
    }
    if ($root =~ /^(?:embed|smil|winampxml)$/) {
        my $doc = parse_xml($text);
        return 'broken xml' unless $doc;
        my $r = lc $doc->documentElement->localname;
        if ($r eq 'embed') { Quivaner::Playlists::parse_qtl($doc, $links, %o); return 'QuickTime link' }
        if ($r eq 'smil') { Quivaner::Playlists::parse_smil($doc, $links, %o); return 'WPL' }
        Quivaner::Playlists::parse_b4s($doc, $links, %o);
        return 'B4S';
    }
    if ($root =~ /^(?:rss|rdf|feed|directory|result|stations|stationlist|icestats|opml|shoutcastserver)$/) {
        my $doc = parse_xml($text);
        return 'broken xml' unless $doc;
        my $r = lc $doc->documentElement->localname;
        if ($r eq 'rss' || $r eq 'rdf') { Quivaner::Feeds::parse_rss($doc, $links, %o); return 'rss' }
        if ($r eq 'feed') { Quivaner::Feeds::parse_atom($doc, $links, %o); return 'atom' }
        if ($r eq 'directory') { Quivaner::Directory::parse_yp($doc, $links); return 'yp' }
        if ($r eq 'shoutcastserver') { Quivaner::Directory::parse_shoutcast_stats($doc, $links, %o); return 'shoutcast status' }
        if ($r eq 'opml') { Quivaner::Directory::parse_opml($doc, $links, %o); return 'opml' }
        if ($r eq 'stationlist') { Quivaner::Directory::parse_shoutcast($doc, $links); return 'shoutcast' }
        if ($r eq 'icestats') {
            Quivaner::Directory::add_sources($links, $links->base, Quivaner::Directory::icecast_sources_xml($doc));
            return 'icecast status';
        }
        Quivaner::Directory::parse_radiobrowser($doc, $links);
        return 'radio-browser';
    }
    # 2.4 and 2.5 word their pages differently; both name the server and each mount point
    if ($text =~ /\bIcecast/i && $text =~ /Mount\s*+Point/i) {
        my @src = Quivaner::Directory::icecast_sources_html($text);
        if (@src) { Quivaner::Directory::add_sources($links, $links->base, @src); return 'icecast status' }
    }
    if (my $sc = Quivaner::Directory::shoutcast_v1_status(substr($text, 0, 8192))) {
        return 'shoutcast status' if Quivaner::Directory::add_shoutcast_v1($links, $o{url}, $sc, $o{name});
    }
    my $info = Quivaner::Html::parse_html($text, $links, %o);
    return ('html', $info);
}

1;
