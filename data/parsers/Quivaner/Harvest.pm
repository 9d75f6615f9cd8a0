package Quivaner::Harvest;
# One harvest run: read the downloaded file, find its links, write the output document.
use strict;
use warnings;
use Encode ();
use Time::HiRes ();
use Quivaner::Text qw(decode_page clean_line);
use Quivaner::Links;
use Quivaner::Formats;

our $MAX_BYTES   = 64 * 1024 * 1024;
our $LIST_STATE  = 'list.state';     # which download the last run read
our $PSERV_STATE = 'pserv.state';    # the stream the player service is about
our $SELF_STATE  = 'runs.state';     # addresses harvested in the last seconds
our $SELF_WINDOW = 20;               # seconds
our $SELF_TRIES  = 2;

# The program wraps each argument in double quotes; the bytes are UTF-8 or, failing that,
# Windows-1252.
sub argument {
    my ($a) = @_;
    $a = '' unless defined $a;
    $a =~ s/\A"(.*)"\z/$1/s;
    my $copy = $a;
    my $s = Encode::decode('UTF-8', $copy, Encode::FB_QUIET);
    $s = Encode::decode('cp1252', $a) if length $copy;
    return clean_line($s);
}

sub file_identity {
    my ($file) = @_;
    my @st = Time::HiRes::stat($file);
    return undef unless @st;
    return join ':', $st[0], $st[1], $st[7], $st[9];
}

sub read_small {
    my ($file) = @_;
    open(my $fh, '<:raw', $file) or return undef;
    local $/;
    my $s = <$fh>;
    close $fh;
    return $s;
}

sub write_atomic {
    my ($file, $content) = @_;
    my $tmp = "$file.tmp$$";
    open(my $fh, '>:encoding(UTF-8)', $tmp) or return 0;
    print {$fh} $content;
    close $fh or return 0;
    return rename($tmp, $file) || (unlink($tmp), 0);
}

# A handler beginning with "*" makes the program skip the download and run the parser on
# whatever list.xml still holds. The run notices that from the file being the one the last
# run read for another address (or from its absence).
sub not_downloaded {
    my ($file, $url) = @_;
    my $id = file_identity($file);
    return 1 unless defined $id;
    my $state = read_small($LIST_STATE) // '';
    my ($old_id, $old_url) = split /\n/, $state;
    return defined $old_id && defined $old_url && $old_id eq $id && $old_url ne Encode::encode('UTF-8', $url);
}

sub remember_download {
    my ($file, $url) = @_;
    my $id = file_identity($file) // return;
    write_atomic($LIST_STATE, "$id\n$url\n");
}

sub remember_service {
    my ($links) = @_;
    my @served = grep { $_->{pserv} ne '' } $links->links;
    return unless @served == 1 && $links->count == 1;
    my $l = $served[0];
    write_atomic($PSERV_STATE, join('', map { "$_=" . clean_line($l->{$_}) . "\n" } qw(pserv url name)));
}

# A run that gives exactly one link makes the program go on by itself: it plays a stream
# (and harvests the same address again when the player finds no stream there) or harvests a
# page. An HLS playlist or a run without download gives back its own address, and pages can
# lead to each other (refresh targets, frames), so that this could go on for ever. Each run
# notes its address; a single link to an address harvested more than twice in the last few
# seconds (this run included) is an error instead.
sub chain_loop {
    my ($links, $url) = @_;
    my $now  = time;
    my $page = $links->absolute($url) // $url;
    my @recent = grep { $now - $_->[0] <= $SELF_WINDOW }
                 map { [ split /\t/, $_, 2 ] } grep { /\A\d+\t/ } split /\n/, Encode::decode('UTF-8', read_small($SELF_STATE) // '');
    push @recent, [ $now, $page ];
    my $loop = 0;
    if ($links->count == 1) {
        my ($l) = $links->links;
        $loop = (grep { $_->[1] eq $l->{url} } @recent) > $SELF_TRIES;
    }
    @recent = () if $loop;
    splice(@recent, 0, @recent - 50) if @recent > 50;
    @recent ? write_atomic($SELF_STATE, join('', map { "$_->[0]\t$_->[1]\n" } @recent)) : unlink($SELF_STATE);
    return $loop;
}

sub loop_error {
    my ($url) = @_;
    my $links = Quivaner::Links->new;
    $links->error('no stream found: this address keeps leading back to itself', $url);
    return $links->document;
}

# Some servers compress a page although nobody asked them to. Returns the bytes to read and
# whether the unpacked page was longer than we read.
sub gunzip {
    my ($bytes) = @_;
    return ($bytes, 0) unless substr($bytes, 0, 2) eq "\x1f\x8b";
    require IO::Uncompress::Gunzip;
    my $z = IO::Uncompress::Gunzip->new(\$bytes, MultiStream => 1, Transparent => 0) or return ($bytes, 0);
    my ($out, $chunk) = ('', '');
    while (length($out) < $MAX_BYTES) {
        my $n = $z->read($chunk, 65536);
        last unless $n && $n > 0;    # the end, or a body cut off: what came is the page
        $out .= $chunk;
    }
    my $more = length($out) >= $MAX_BYTES;
    $z->close;
    return (substr($out, 0, $MAX_BYTES), $more);
}

my @MEDIA_MAGIC = (
    [ qr/\A\x30\x26\xB2\x75\x8E\x66\xCF\x11/, 'ASF' ],
    [ qr/\AID3[\x02-\x04]/, 'MP3' ],
    [ qr/\A\xFF[\xE2-\xE7\xF2-\xF7\xFA-\xFD][\x00-\xEF]/, 'MPEG audio' ],
    [ qr/\AOggS\x00/, 'Ogg' ],
    [ qr/\AfLaC/, 'FLAC' ],
    [ qr/\A\xFF\xF1|\A\xFF\xF9/, 'AAC' ],
    [ qr/\A....ftyp/s, 'MP4' ],
    [ qr/\A\x1A\x45\xDF\xA3/, 'Matroska' ],
    [ qr/\ARIFF....(?:WAVE|AVI )/s, 'RIFF' ],
    [ qr/\A\.RMF/, 'RealMedia' ],
    [ qr/\AFLV\x01/, 'FLV' ],
    [ qr/\A\x47.{187}\x47/s, 'MPEG-TS' ],
);

sub media_body {
    my ($bytes) = @_;
    my $head = substr($bytes, 0, 512);
    for my $m (@MEDIA_MAGIC) {
        return $m->[1] if $head =~ $m->[0];
    }
    return '';
}

sub harvest {
    my (%o) = @_;
    my ($file, $url, $name) = ($o{file}, $o{url}, $o{name});
    my $links = Quivaner::Links->new(base => $url);

    # A stream of an Icecast server, offered with the player service; never downloaded.
    if ($url =~ /\Aicecast:(.+)\z/is) {
        my $stream = $1;
        if ($links->add(url => $stream, name => $name, kind => 'stream', handler => '', pserv => 'icecast')) {
            remember_service($links);
        } else {
            $links->error('this Icecast address cannot be played', $stream);
        }
        return $links->document;
    }

    # The station directory is asked by the parser itself, never downloaded.
    if ($url =~ m{\Aradiobrowser://}i) {
        require Quivaner::RadioBrowser;
        Quivaner::RadioBrowser::harvest($url, $links);
        return $links->document;
    }

    if (not_downloaded($file, $url)) {
        my $kind = Quivaner::Links::kind_of($links->absolute($url) // '');
        $links->add(url => $url, name => $name, kind => $kind eq '' ? 'stream' : $kind)
            or $links->error('nothing was downloaded for this address', 'its handler begins with "*" but the address is no stream');
        return chain_loop($links, $url) ? loop_error($url) : $links->document;
    }

    my $bytes = '';
    my $fh;
    if (!open($fh, '<:raw', $file)) {
        $links->error('the downloaded page cannot be read', "$file: $!");
        return $links->document;
    }
    read($fh, $bytes, $MAX_BYTES);
    my $truncated = !eof($fh);
    close $fh;
    remember_download($file, $url);
    ($bytes, my $unpacked) = gunzip($bytes // '');
    $truncated ||= $unpacked;

    # A media file behind a playlist's address: the address is the stream.
    if (my $media = media_body($bytes)) {
        $links->add(url => $url, name => $name, kind => 'stream', handler => '',
            meta => [ [ 'format', 'inline', "$media file" ] ])
            or $links->error('the server sent a media file', 'at an address that cannot be played');
        return chain_loop($links, $url) ? loop_error($url) : $links->document;
    }

    my ($text) = decode_page($bytes // '');
    my ($format, $info);
    # Whatever stops the reading of the page, the links found until then are given.
    unless (eval { ($format, $info) = Quivaner::Formats::parse($text, $links, url => $url, name => $name); 1 }) {
        my $why = $@;
        print STDERR "stream.pl: reading the page stopped: $why";
        $format = 'unreadable';
        $links->error('the page could not be read to its end', $links->count
            ? 'the links found before that are listed' : 'no stream links were found before that');
    }
    if ($Quivaner::Links::FAILED) {
        print STDERR "stream.pl: $Quivaner::Links::FAILED links left out, the first: $Quivaner::Links::FIRST_FAILURE";
    }
    $links->error('the page was longer than ' . ($MAX_BYTES >> 20) . ' MB', 'only its beginning was searched for links')
        if $truncated && $links->count;

    if ($links->count == 0) {
        my $title = ref $info eq 'HASH' ? $info->{title} : '';
        if ($format eq 'unreadable') {
            # said above
        } elsif ($format eq 'empty') {
            $links->error('the server sent an empty page', 'no stream links in it');
        } elsif ($format eq 'unknown' || $format eq 'json' || $format eq 'broken xml') {
            $links->error('no stream links found', 'the page is neither a playlist, a feed nor a web page');
        } elsif ($format eq 'html') {
            $links->error('no stream links found', $title ne '' ? "page: $title" : 'the page links to no streams or playlists');
        } else {
            $links->error('no stream links found', "the $format file lists no playable entries");
        }
    }
    return loop_error($url) if chain_loop($links, $url);
    remember_service($links);
    return $links->document;
}

1;
