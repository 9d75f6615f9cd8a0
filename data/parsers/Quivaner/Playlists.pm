package Quivaner::Playlists;
# Playlist formats: M3U (plain, extended, without header), HLS, PLS, ASX, XSPF, RAM,
# Windows Media [Reference] and [InternetShortcut] files.
use strict;
use warnings;
use HTML::Entities ();
use Quivaner::Text qw(clean_line clean_address strip_html);
use Quivaner::Xml qw(parse_xml kids kid kid_text base_of);
use Quivaner::Links;

sub unquote {
    my ($s) = @_;
    $s = clean_line($s);
    $s =~ s/^"(.*)"$/$1/ or $s =~ s/^'(.*)'$/$1/;
    return clean_line($s);
}

# The same for an address: its inner spaces stay.
sub unquote_address {
    my ($s) = @_;
    $s = clean_address($s);
    $s =~ s/^"(.*)"$/$1/ or $s =~ s/^'(.*)'$/$1/;
    return clean_address($s);
}

# Entries of a playlist are meant to be played: an address of unknown kind is a stream.
sub entry_kind {
    my ($url) = @_;
    my $k = Quivaner::Links::kind_of($url);
    return $k eq '' ? 'stream' : $k;
}

sub add_entry {
    my ($links, %l) = @_;
    my $url = $links->absolute($l{url}, $l{base});
    return unless defined $url;
    $links->add(%l, url => $url, kind => $l{kind} // entry_kind($url));
}

# A station's playlist often lists the same live stream on several servers ("Station
# (#1)", "Station (#2)"). Such mirrors become one link, so the station plays at once; the
# other servers are kept as alternatives.
sub mirror_key {
    my ($e) = @_;
    my $t = lc clean_line($e->{name} // '');
    $t =~ s/[\d#()\[\]\s:.,_-]+//g;
    return $t;
}

sub emit_entries {
    my ($links, @entries) = @_;
    @entries = grep { defined $_->{url} } map { { %$_, url => $links->absolute($_->{url}) } } @entries;
    if (@entries > 1) {
        my $key = mirror_key($entries[0]);
        my $mirrors = $key ne '' && !grep {
            mirror_key($_) ne $key || entry_kind($_->{url}) ne 'stream' || ($_->{length} // 0) > 0
        } @entries;
        if ($mirrors) {
            my ($first, @alt) = @entries;
            push @{ $first->{meta} }, map { [ 'alternative', 'inline', $_->{url} ] } @alt;
            @entries = ($first);
        }
    }
    for my $e (@entries) {
        delete $e->{length};
        add_entry($links, %$e);
    }
}

sub is_hls {
    my ($text) = @_;
    return $text =~ /^\h*+#EXT-X-(?:STREAM-INF|TARGETDURATION|MEDIA-SEQUENCE|PLAYLIST-TYPE|ENDLIST|KEY|MAP|MEDIA|I-FRAME-STREAM-INF|INDEPENDENT-SEGMENTS|PROGRAM-DATE-TIME|DISCONTINUITY|VERSION)\b/mi;
}

# An HLS playlist is one stream: the player picks variants and segments itself.
sub parse_hls {
    my ($text, $links, %o) = @_;
    my @variants = $text =~ /^\h*+#EXT-X-STREAM-INF\h*+:(.*)$/mgi;
    my @meta = ([ 'format', 'inline', 'HLS adaptive stream' ]);
    if (@variants) {
        my @bw = sort { $a <=> $b } map { /(?:^|,)\s*+BANDWIDTH\s*+=\s*+(\d+)/i ? $1 : () } @variants;
        my $v = scalar(@variants) . ' variants';
        $v .= sprintf(', %d to %d kbit/s', $bw[0] / 1000, $bw[-1] / 1000) if @bw;
        push @meta, [ 'variants', 'inline', $v ];
    } elsif ($text !~ /^\h*+#EXT-X-ENDLIST/mi) {
        push @meta, [ 'type', 'inline', 'live' ];
    }
    my $url = $o{url} // '';
    $links->add(url => $url, name => $o{name}, kind => 'stream', handler => '', meta => \@meta)
        if $url ne '';
    return 1;
}

sub parse_extinf {
    my ($rest) = @_;
    my %attr;
    # duration, then key="value" pairs, then a comma and the title
    if ($rest =~ /\A\s*+(-?[\d.]++)?((?:\s*+[\w-]++\s*+=\s*+"[^"]*+")*+)\s*+,(.*)\z/s) {
        my ($dur, $pairs, $title) = ($1, $2, $3);
        while ($pairs =~ /([\w-]+)\s*=\s*"([^"]*)"/g) { $attr{ lc $1 } = $2 }
        return (clean_line($title), $dur, \%attr);
    }
    my (undef, $title) = split /,/, $rest, 2;
    return (clean_line($title // ''), undef, \%attr);
}

sub parse_m3u {
    my ($text, $links, %o) = @_;
    return parse_hls($text, $links, %o) if is_hls($text);
    my ($name, $logo, $group, $dur, $attr) = ('', undef, '', undef, {});
    my @entries;
    for my $raw (split /\n/, $text) {
        my $line = clean_line($raw);
        next if $line eq '';
        last if $line eq '--stop--';    # the end mark of RealAudio lists, which look the same
        if ($line =~ /^#EXTINF\s*:?(.*)$/i) {
            ($name, $dur, $attr) = parse_extinf($1);
            $logo = $attr->{'tvg-logo'};
            $group = $attr->{'group-title'} // $group;
        } elsif ($line =~ /^#EXTGRP\s*:(.*)$/i) {
            $group = clean_line($1);
        } elsif ($line =~ /^#/ || junk_line($line)) {
            next;
        } else {
            my @meta;
            push @meta, [ 'group', 'inline', $group ] if $group ne '';
            push @meta, [ 'length', 'inline', "$dur s" ] if defined $dur && $dur > 0;
            push @entries, { url => clean_address($raw), name => $name, logo => $logo, descr => $group, meta => \@meta, length => $dur };
            ($name, $logo, $dur, $attr) = ('', undef, undef, {});
        }
    }
    emit_entries($links, @entries);
    return 1;
}

# Separators and decoration ("=====news=====", "-----", "* * *") are no entries: a line
# without a scheme must hold a letter or digit and not be framed by runs of punctuation.
sub junk_line {
    my ($line) = @_;
    return 0 if $line =~ m{\A[A-Za-z][\w+.-]*+:};
    return 1 unless $line =~ /[\p{L}\p{N}]/;
    return $line =~ /\A([^\w\s\/.~%])\1{2,}|([^\w\s\/.~%])\2{2,}\z/ ? 1 : 0;
}

# Plain text that is a list of addresses, one a line (a playlist without header).
sub looks_like_url_list {
    my ($text) = @_;
    my ($urls, $other) = (0, 0);
    for my $line (split /\n/, substr($text, 0, 65536)) {
        $line = clean_line($line);
        next if $line eq '' || $line =~ /^#/;
        if ($line =~ m{^[A-Za-z][\w+.-]*://[^ \t]+$} || $line =~ m{^[^\s<>]+\.(?:mp3|ogg|opus|aac|m4a|flac|mp4|m3u8?|pls|asx|xspf)(?:\?\S*)?$}i) {
            $urls++;
        } else {
            $other++;
        }
    }
    return $urls > 0 && $other <= $urls;
}

sub parse_pls {
    my ($text, $links) = @_;
    my (%file, %title, %length);
    for my $line (split /\n/, $text) {
        next unless $line =~ /^\h*+(file|title|length)\h*+(\d*+)\h*+[=:](.*)$/i;
        my ($key, $n, $v) = (lc $1, $2 eq '' ? 1 : $2 + 0, lc $1 eq 'file' ? unquote_address($3) : unquote($3));
        my $h = $key eq 'file' ? \%file : $key eq 'title' ? \%title : \%length;
        $h->{$n} //= $v;
    }
    my @entries;
    for my $n (sort { $a <=> $b } keys %file) {
        my $len = ($length{$n} // '') =~ /^\d+$/ ? $length{$n} : 0;
        push @entries, { url => $file{$n}, name => $title{$n}, length => $len,
                         meta => [ $len > 0 ? [ 'length', 'inline', "$len s" ] : () ] };
    }
    emit_entries($links, @entries);
    return 1;
}

sub parse_reference {
    my ($text, $links, %o) = @_;
    my %ref;
    while ($text =~ /^\h*+ref(\d++)\h*+=(.*)$/mgi) { $ref{ $1 + 0 } //= unquote($2) }
    # Like the references of an ASX entry: one stream, the later ones are fall-backs.
    my ($first, @alt) = map { $ref{$_} } sort { $a <=> $b } keys %ref;
    add_entry($links, url => $first, name => $o{name},
        meta => [ map { [ 'alternative', 'inline', $links->absolute($_) // $_ ] } @alt ]) if defined $first;
    return 1;
}

sub parse_shortcut {
    my ($text, $links, %o) = @_;
    if ($text =~ /^\h*+url\h*+=(.*)$/mi) {
        add_entry($links, url => unquote($1), name => $o{name});
    }
    return 1;
}

sub parse_ram {
    my ($text, $links, %o) = @_;
    for my $line (split /\n/, $text) {
        $line = clean_line($line);
        next if $line eq '' || $line =~ /^#/;
        last if $line =~ /^--stop--$/;    # RealPlayer plays nothing after it
        add_entry($links, url => $line, name => $o{name});
    }
    return 1;
}

# Longer attribute values are no addresses or titles anyone writes; such a value is left
# out, its element and entry are still read.
our $MAX_ATTR = 16384;

sub asx_attrs {
    my ($s) = @_;
    my %a;
    while ($s =~ /(?<![\w:.-])([A-Za-z_][\w:.-]*+)\s*+=\s*+(?:"([^"]*+)"|'([^']*+)'|([^\s"'>]++))/g) {
        my ($name, $v) = (lc $1, $2 // $3 // $4 // '');
        next if length $v > $MAX_ATTR;
        $a{$name} = HTML::Entities::decode_entities($v);
    }
    return \%a;
}

# ASX is read tag by tag with regular expressions rather than as XML: real files come in
# any letter case, with bare ampersands, unquoted attributes and unclosed elements.
sub parse_asx {
    my ($text, $links, %o) = @_;
    my ($title, @entries, $cur) = ('');
    my $end_entry = sub {
        push @entries, $cur if $cur && (@{ $cur->{refs} } || $cur->{entryref});
        $cur = undef;
    };
    # A tag ends at ">" or where the next one begins, and a quoted value at the next "<" too
    # (a quote that is not closed by then is a plain character): no tag reads on past the
    # next "<", however broken the file.
    while ($text =~ m{<\s*+(/?)\s*+([A-Za-z]++)\b((?:[^<>"']++|"[^"<]*+"|'[^'<]*+'|["'])*+)(?:>|(?=<)|\z)}gc) {
        my ($close, $tag, $rest) = ($1, lc $2, $3);
        if ($tag eq 'entry') {
            $end_entry->();
            $cur = { refs => [], title => '', author => '', abstract => '', info => '' } unless $close;
        } elsif (!$close && $tag =~ /^(?:title|author|abstract|copyright)$/) {
            # The text runs to the closing tag, or to the next element of the structure
            # when the closing tag is missing.
            my $value = '';
            $value = $1 if $text =~ m{\G([^<]*+(?:<(?!\s*+/?\s*+(?:entry|entryref|ref|title|author|abstract|copyright|asx|moreinfo)\b)[^<]*+)*+)}gci;
            $text =~ m{\G<\s*/\s*$tag\s*>}gci;
            $value = clean_line(strip_html($value));
            if ($cur) { $cur->{$tag} = $value if $cur->{$tag} eq '' }
            elsif ($tag eq 'title' && $title eq '') { $title = $value }
        } elsif (!$close && $tag eq 'ref') {
            my $href = asx_attrs($rest)->{href};
            next unless defined $href;
            if ($cur) { push @{ $cur->{refs} }, $href }
            else { push @entries, { refs => [$href], title => '', author => '', abstract => '', info => '' } }
        } elsif (!$close && $tag eq 'entryref') {
            my $href = asx_attrs($rest)->{href};
            push @entries, { entryref => $href, refs => [], title => '', author => '', abstract => '', info => '' }
                if defined $href;
        } elsif (!$close && $tag eq 'moreinfo' && $cur) {
            $cur->{info} = asx_attrs($rest)->{href} // '';
        }
    }
    $end_entry->();
    for my $e (@entries) {
        my $name = $e->{title} ne '' ? $e->{title} : @entries == 1 && $title ne '' ? $title : $o{name};
        if ($e->{entryref}) {
            add_entry($links, url => $e->{entryref}, name => $name, kind => 'playlist');
            next;
        }
        # The first reference is the stream; the others are fall-backs of the same entry.
        my ($first, @alt) = @{ $e->{refs} };
        my @meta;
        push @meta, [ 'author', 'inline', $e->{author} ] if $e->{author} ne '';
        push @meta, [ 'about', 'text', $e->{abstract} ] if $e->{abstract} ne '';
        push @meta, [ 'more info', 'inline', $e->{info} ] if $e->{info} ne '';
        push @meta, [ 'alternative', 'inline', $links->absolute($_) // $_ ] for @alt;
        add_entry($links, url => $first, name => $name, descr => $e->{abstract} ne '' ? $e->{abstract} : $title, meta => \@meta);
    }
    return 1;
}

# QuickTime link files: one <embed> whose qtsrc (else src) is the movie.
sub parse_qtl {
    my ($doc, $links, %o) = @_;
    my $e = $doc->documentElement;
    my $src = Quivaner::Xml::attr($e, 'qtsrc');
    $src = Quivaner::Xml::attr($e, 'src') if $src eq '';
    add_entry($links, url => $src, name => $o{name}) if $src ne '';
    return 1;
}

# Windows Media Player's WPL (SMIL with <media src>), and SMIL's own media elements.
sub parse_smil {
    my ($doc, $links, %o) = @_;
    my $root = $doc->documentElement;
    my ($head) = kids($root, 'head');
    my $title = $head ? clean_line(kid_text($head, 'title')) : '';
    for my $m ($root->getElementsByTagName('*')) {
        next unless lc($m->localname) =~ /^(?:media|audio|video|ref)$/;
        my $src = Quivaner::Xml::attr($m, 'src');
        # a path on the author's own Windows machine
        next if $src eq '' || ($src =~ /\\/ && $src !~ m{\A[A-Za-z][\w+.-]*+://});
        add_entry($links, url => $src, name => Quivaner::Xml::attr($m, 'title'), descr => $title,
            base => base_of($m, $o{url}));
    }
    return 1;
}

# Winamp's B4S: <entry Playstring="file:..." or an address>, named by <Name>.
sub parse_b4s {
    my ($doc, $links, %o) = @_;
    for my $e ($doc->documentElement->getElementsByTagName('*')) {
        next unless lc($e->localname) eq 'entry';
        my $play = clean_address(Quivaner::Xml::attr($e, 'Playstring'));
        next if $play eq '' || $play =~ /\Afile:/i;
        my $len = clean_line(kid_text($e, 'Length'));
        add_entry($links, url => $play, name => clean_line(kid_text($e, 'Name')),
            meta => [ $len =~ /^\d+$/ && $len >= 1000 ? [ 'length', 'inline', int($len / 1000) . ' s' ] : () ]);
    }
    return 1;
}

sub parse_xspf {
    my ($text, $links, %o) = @_;
    my $doc = parse_xml($text);
    unless ($doc) {
        # Too broken even for recovery: take the locations as they stand.
        while ($text =~ m{<\s*+location\s*+>((?:[^<]++|<(?!\s*+/?\s*+location\s*+>))*+)<\s*+/\s*+location\s*+>}gi) {
            add_entry($links, url => HTML::Entities::decode_entities($1), name => $o{name});
        }
        return 1;
    }
    my $root = $doc->documentElement;
    my $list_title = clean_line(kid_text($root, 'title'));
    for my $tl (kids($root, 'trackList')) {
        for my $t (kids($tl, 'track')) {
            my $loc = kid_text($t, 'location');
            my $title = clean_line(kid_text($t, 'title'));
            my $creator = clean_line(kid_text($t, 'creator'));
            my $name = $creator ne '' && $title ne '' ? "$creator - $title" : $title ne '' ? $title : $creator;
            my $note = clean_line(kid_text($t, 'annotation'));
            my @meta;
            push @meta, [ 'album', 'inline', clean_line(kid_text($t, 'album')) ];
            push @meta, [ 'about', 'text', $note ] if $note ne '';
            push @meta, [ 'more info', 'inline', clean_line(kid_text($t, 'info')) ];
            my $ms = clean_line(kid_text($t, 'duration'));
            push @meta, [ 'length', 'inline', int($ms / 1000) . ' s' ] if $ms =~ /^\d+$/ && $ms >= 1000;
            @meta = grep { $_->[2] ne '' } @meta;
            my $base = base_of($t, $o{url});
            add_entry($links, url => $loc, name => $name, descr => $note ne '' ? $note : $list_title, base => $base,
                logo => clean_line(kid_text($t, 'image')), meta => \@meta);
        }
    }
    return 1;
}

1;
