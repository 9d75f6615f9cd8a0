package Quivaner::Directory;
# Station directories: the Icecast directory listing (yp.xml), an Icecast server's own status
# (status-json.xsl, status.xsl, stats XML), the XML search results of radio-browser.info and
# of the SHOUTcast directory.
use strict;
use warnings;
use URI;
use JSON::PP ();
use HTML::Entities ();
use Quivaner::Text qw(clean_line strip_html);
use Quivaner::Xml qw(kids kid kid_text attr);
use Quivaner::Links;

# Streams of an Icecast server are offered as "icecast:" addresses with a no-download
# handler: choosing one yields the plain stream with the player service attached.
sub add_icecast {
    my ($links, %l) = @_;
    my $url = $links->absolute($l{url});
    return unless defined $url;
    if (Quivaner::Links::kind_of($url) eq 'playlist' || $url !~ m{^https?://}i) {
        return $links->add(%l, url => $url, kind => Quivaner::Links::kind_of($url) || 'stream');
    }
    return $links->add(%l, url => "icecast:$url", kind => 'stream', handler => '*icecast');
}

sub kbps {
    my ($b) = @_;
    return '' unless defined $b && $b =~ /^\s*(\d+)/;
    my $n = $1;
    $n = int($n / 1000) if $n > 10000;    # given in bit/s
    return $n > 0 ? "$n kbps" : '';
}

sub meta_list {
    my (@pairs) = @_;
    my @m;
    while (my ($k, $v) = splice(@pairs, 0, 2)) {
        $v = clean_line($v);
        push @m, [ $k, 'inline', $v ] if $v ne '';
    }
    return \@m;
}

sub parse_yp {
    my ($doc, $links) = @_;
    for my $e (kids($doc->documentElement, 'entry')) {
        my $genre = clean_line(kid_text($e, 'genre'));
        add_icecast($links,
            url   => kid_text($e, 'listen_url'),
            name  => kid_text($e, 'server_name'),
            descr => $genre,
            meta  => meta_list(
                'now playing' => kid_text($e, 'current_song'),
                genre         => $genre,
                format        => join(' ', grep { $_ ne '' } clean_line(kid_text($e, 'server_type')), kbps(kid_text($e, 'bitrate'))),
                channels      => kid_text($e, 'channels'),
                samplerate    => kid_text($e, 'samplerate'),
            ));
    }
    return 1;
}

# radio-browser.info gives stations as attributes; older mirrors as child elements.
sub station_value {
    my ($st, $key) = @_;
    if (ref $st eq 'HASH') {
        my $v = $st->{$key};
        return defined $v && !ref $v ? clean_line("$v") : '';
    }
    my $v = attr($st, $key);
    $v = kid_text($st, $key) if $v eq '';
    return clean_line($v);
}

sub parse_radiobrowser {
    my ($doc, $links) = @_;
    add_stations($links, $doc->documentElement->getElementsByLocalName('station'));
    return 1;
}

# The same search results in JSON: a list of objects with the same keys.
sub parse_radiobrowser_json {
    my ($text, $links) = @_;
    my $data;
    # the block eval only catches a decoding error, as above
    eval { $data = JSON::PP->new->utf8(0)->relaxed->decode($text); 1 } or return 0;
    return 0 unless ref $data eq 'ARRAY' && grep { ref $_ eq 'HASH' && exists $_->{url} } @$data;
    add_stations($links, grep { ref $_ eq 'HASH' } @$data);
    return 1;
}

sub add_stations {
    my ($links, @stations) = @_;
    for my $st (@stations) {
        my $url = station_value($st, 'url_resolved');
        $url = station_value($st, 'url') if $url eq '';
        my $tags = join(', ', split /\s*,\s*/, station_value($st, 'tags'));
        my $country = station_value($st, 'country');
        my $ok = station_value($st, 'lastcheckok');
        my $kind = Quivaner::Links::kind_of($links->absolute($url) // '');
        $links->add(
            url   => $url,
            name  => station_value($st, 'name'),
            descr => join(' - ', grep { $_ ne '' } $country, $tags),
            logo  => station_value($st, 'favicon'),
            kind  => $kind eq '' || $kind eq 'feed' ? 'stream' : $kind,
            meta  => meta_list(
                country  => $country,
                language => station_value($st, 'language'),
                format   => join(' ', grep { $_ ne '' } station_value($st, 'codec'), kbps(station_value($st, 'bitrate'))),
                tags     => $tags,
                homepage => station_value($st, 'homepage'),
                status   => $ok eq '0' ? 'the directory could not reach this station at its last check' : '',
            ));
    }
    return 1;
}

# OPML: podcast subscription lists (outlines with an xmlUrl, each a feed) and station
# directories (type "audio" or "link" with a URL). An outline that only holds others is a
# folder: a link to this same page with "#outline=1.2" naming the folder to list.
sub parse_opml {
    my ($doc, $links, %o) = @_;
    my $node = kid($doc->documentElement, 'body') // return 1;
    my $page = $o{url} // '';
    my ($path) = $page =~ /#outline=([\d.]{1,64})\z/;
    $page =~ s/#.*\z//s;
    my @steps = defined $path ? grep { $_ ne '' } split /\./, $path : ();
    for my $step (@steps) {
        $node = (kids($node, 'outline'))[ $step - 1 ] if $step > 0;
        return 1 unless $node;
    }
    my @kids = kids($node, 'outline');
    # an export that wraps everything in one folder is shown from inside it
    while (!@steps && @kids == 1 && !outline_url($kids[0]) && kids($kids[0], 'outline')) {
        push @steps, 1;
        $node = $kids[0];
        @kids = kids($node, 'outline');
    }
    my $n = 0;
    for my $k (@kids) {
        $n++;
        Quivaner::Links::per_link(sub { opml_outline($links, $k, $page, join('.', @steps, $n)) });
    }
    return 1;
}

sub outline_url {
    my ($k) = @_;
    for my $a (qw(xmlUrl URL url)) {
        my $v = clean_line(attr($k, $a));
        return ($v, lc $a) if $v ne '';
    }
    return;
}

sub opml_outline {
    my ($links, $k, $page, $path) = @_;
    my $name = clean_line(attr($k, 'text'));
    $name = clean_line(attr($k, 'title')) if $name eq '';
    my $type = lc clean_line(attr($k, 'type'));
    my ($url, $which) = outline_url($k);
    my $descr = clean_line(attr($k, 'subtext')) || clean_line(attr($k, 'description'));
    if (!defined $url) {
        my $count = () = kids($k, 'outline');
        return unless $count && $page ne '';
        return $links->add(url => "$page#outline=$path", name => "$name ($count)", descr => $descr,
            kind => 'playlist', handler => 'playlist');
    }
    my $abs = $links->absolute($url) // return;
    my $kind = Quivaner::Links::kind_of($abs);
    if ($which eq 'xmlurl' || $type eq 'rss' || $type eq 'atom') {
        $kind = 'feed';
    } elsif ($type eq 'link' || $type eq 'include') {
        $kind = $kind eq '' || $kind eq 'stream' ? 'page' : $kind;    # another list to harvest
    } elsif ($kind eq '' || $kind eq 'feed' || $kind eq 'page') {
        $kind = 'stream';
    }
    $links->add(url => $abs, name => $name, descr => $descr, logo => attr($k, 'image'), kind => $kind,
        meta => meta_list(
            format => join(' ', grep { $_ ne '' } clean_line(attr($k, 'formats')), kbps(attr($k, 'bitrate'))),
            'now playing' => attr($k, 'current_track'),
            homepage => attr($k, 'htmlUrl'),
        ));
}

# A SHOUTcast server's own status. Version 1 answers 7.html with one line of numbers and
# the title; its stream is the server's root (";" keeps the server from sending its page).
sub shoutcast_v1_status {
    my ($text) = @_;
    return unless $text =~ m{<body[^>]*+>\s*+(\d{1,9}),([01]),(\d{1,9}),(\d{1,9}),(\d{1,9}),(\d{1,6}),([^<]{0,2000})}i;
    return { listeners => $1, status => $2, peak => $3, bitrate => $6, title => HTML::Entities::decode_entities($7) };
}

sub add_shoutcast_v1 {
    my ($links, $page, $s, $name) = @_;
    my $root = server_root($page) // return 0;
    return 0 unless $s->{status};
    $links->add(url => "$root/;", name => $name, kind => 'stream', handler => '',
        meta => meta_list('now playing' => $s->{title}, listeners => $s->{listeners}, format => kbps($s->{bitrate})));
    return 1;
}

sub server_root {
    my ($page) = @_;
    my $u = eval { URI->new($page // '') };
    return undef unless $u && ($u->scheme // '') =~ /^https?$/ && $u->can('host_port') && $u->host ne '';
    return $u->scheme . '://' . $u->host_port;
}

# Version 2 answers /stats (one stream) and /statistics (every stream) in XML.
sub parse_shoutcast_stats {
    my ($doc, $links, %o) = @_;
    my $root = server_root($o{url}) // return 1;
    my $top = $doc->documentElement;
    my @streams = $top->getElementsByLocalName('STREAM');
    @streams = ($top) unless @streams;
    for my $s (@streams) {
        next if clean_line(kid_text($s, 'STREAMSTATUS')) eq '0';
        my $path = clean_line(kid_text($s, 'STREAMPATH'));
        my $id = clean_line(attr($s, 'id'));
        $path = $id =~ /^\d+$/ ? "/stream/$id/" : '/;' unless $path =~ m{\A/[^\s]*\z};
        my $genre = clean_line(kid_text($s, 'SERVERGENRE'));
        $links->add(url => $root . $path, name => kid_text($s, 'SERVERTITLE'), descr => $genre,
            kind => 'stream', handler => '',
            meta => meta_list(
                'now playing' => kid_text($s, 'SONGTITLE'),
                listeners     => kid_text($s, 'CURRENTLISTENERS'),
                genre         => $genre,
                format        => join(' ', grep { $_ ne '' } clean_line(kid_text($s, 'CONTENT')), kbps(kid_text($s, 'BITRATE'))),
                homepage      => kid_text($s, 'SERVERURL'),
            ));
    }
    return 1;
}

sub parse_shoutcast {
    my ($doc, $links) = @_;
    my $root = $doc->documentElement;
    my $tunein = kid($root, 'tunein');
    my $default = '/sbin/tunein-station.pls';
    my $base = $tunein ? clean_line(attr($tunein, 'base')) : '';
    $base = $default if $base eq '';
    for my $st (kids($root, 'station')) {
        my $id = clean_line(attr($st, 'id'));
        next unless $id =~ /^\d+$/;
        my $genre = join(', ', grep { $_ ne '' } map { clean_line(attr($st, $_)) } qw(genre genre2 genre3));
        my $tune = sub { URI->new_abs("$_[0]?id=$id", 'http://yp.shoutcast.com/')->as_string };
        $links->add(
            url   => Quivaner::Links::safely(sub { $tune->($base) }, undef) // $tune->($default),
            name  => attr($st, 'name'),
            descr => $genre,
            logo  => attr($st, 'logo'),
            kind  => 'playlist',
            meta  => meta_list(
                'now playing' => attr($st, 'ct'),
                genre         => $genre,
                format        => join(' ', grep { $_ ne '' } clean_line(attr($st, 'mt')), kbps(attr($st, 'br'))),
                listeners     => attr($st, 'lc'),
            ));
    }
    return 1;
}

# The sources of an Icecast server as a list of hashes, from any of its status forms.
sub icecast_sources_json {
    my ($text) = @_;
    my $data;
    # JSON::PP dies on malformed input; the block eval only catches that.
    eval { $data = JSON::PP->new->utf8(0)->relaxed->decode($text); 1 } or return ();
    return () unless ref $data eq 'HASH' && ref $data->{icestats} eq 'HASH';
    my $src = $data->{icestats}{source};
    my @src = ref $src eq 'ARRAY' ? @$src : ref $src eq 'HASH' ? ($src) : ();
    my @out;
    for my $s (grep { ref $_ eq 'HASH' } @src) {
        my %h = map { my $v = $s->{$_}; ($_ => (defined $v && !ref $v ? "$v" : '')) } keys %$s;
        push @out, \%h;
    }
    return @out;
}

sub icecast_sources_xml {
    my ($doc) = @_;
    my @out;
    for my $s ($doc->documentElement->getElementsByLocalName('source')) {
        my %h = (mount => attr($s, 'mount'));
        for my $c ($s->childNodes) {
            next unless $c->nodeType == 1;
            $h{ lc $c->localname } = clean_line($c->textContent);
        }
        push @out, \%h;
    }
    return @out;
}

# status.xsl: one block per mount point, a table of "Key:" / value cells in each.
sub icecast_sources_html {
    my ($text) = @_;
    my @out;
    my @blocks = split /Mount\s+Point\s*:?\s*/i, substr($text, 0, 2_000_000);
    shift @blocks;
    my %keymap = (
        'stream name' => 'server_name', 'stream description' => 'server_description', 'content type' => 'server_type',
        'bitrate' => 'bitrate', 'current listeners' => 'listeners', 'peak listeners' => 'listener_peak',
        'genre' => 'genre', 'stream url' => 'server_url', 'currently playing' => 'title', 'current song' => 'title',
        'stream started' => 'stream_start', 'listeners (current)' => 'listeners', 'listeners (peak)' => 'listener_peak',
    );
    for my $b (@blocks) {
        my ($mount) = $b =~ /\A(?:<[^>]*+>|\s++)*+\(?\s*+([^\s<)]+)/;
        next unless defined $mount && $mount =~ m{^/};
        my %h = (mount => $mount);
        while ($b =~ m{<td[^>]*>\s*([^<:]{1,40}):\s*</td>\s*<td[^>]*>(.{0,2000}?)</td>}gis) {
            my ($k, $v) = (lc clean_line($1), clean_line(strip_html($2)));
            $h{ $keymap{$k} } //= $v if $keymap{$k};
        }
        push @out, \%h;
    }
    return @out;
}

sub source_title {
    my ($s) = @_;
    my ($artist, $title) = (clean_line($s->{artist}), clean_line($s->{title}));
    return $artist ne '' && $title ne '' ? "$artist - $title" : $title ne '' ? $title : $artist;
}

sub add_sources {
    my ($links, $page, @sources) = @_;
    Quivaner::Links::per_link(sub { add_source($links, $page, $_) }) for @sources;
    return 1;
}

sub add_source {
    my ($links, $page, $s) = @_;
    my $url = clean_line($s->{listenurl});
    my $mount = clean_line($s->{mount});
    if ($mount eq '' && $url ne '') {
        my $l = URI->new($url);
        $mount = $l->can('path') ? $l->path : '';
    }
    if ($url eq '' && $mount =~ m{^/}) {
        $url = $page ? URI->new_abs($mount, $page)->as_string : '';
    } elsif ($url ne '' && $page && $mount =~ m{^/}) {
        # listenurl carries the server's configured host name, often "localhost": the
        # address the status was fetched from is the one that works from here.
        my $l = URI->new($url);
        my $p = URI->new($page);
        $url = URI->new_abs($mount, $page)->as_string
            if $l->can('host') && $l->host =~ /^(?:localhost|127\.|\[?::1)/ && $p->can('host') && $p->host ne $l->host;
    }
    return if $url eq '';
    my $name = clean_line($s->{server_name});
    $name = clean_line($s->{mount}) if $name eq '' || $name eq 'Unspecified name';
    add_icecast($links,
        url   => $url,
        name  => $name,
        descr => clean_line($s->{server_description}),
        meta  => meta_list(
            'now playing' => source_title($s),
            listeners     => $s->{listeners},
            genre         => $s->{genre},
            format        => join(' ', grep { $_ ne '' } clean_line($s->{server_type}), kbps($s->{bitrate} || $s->{'ice-bitrate'} || $s->{audio_bitrate})),
            homepage      => $s->{server_url},
        ));
    return 1;
}

1;
