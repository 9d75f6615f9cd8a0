package Quivaner::Feeds;
# RSS 2.0 / RSS 1.0 and Atom feeds: every enclosure of every entry becomes a link, with the
# entry's title, summary, date and image; the show notes go into an html meta entry.
use strict;
use warnings;
use URI;
use Quivaner::Text qw(clean_line clean_block strip_html shorten);
use Quivaner::Xml qw(kids kid kid_text attr base_of);
use Quivaner::Links;

my $ITUNES  = qr/itunes/i;
my $MEDIA   = qr{search\.yahoo\.com/mrss|rssboard\.org/media-rss}i;
my $CONTENT = qr{purl\.org/rss/1\.0/modules/content}i;

# Show notes for the viewer: markup that only a browser would act on is dropped.
sub notes_html {
    my ($html) = @_;
    $html = clean_block($html);
    $html =~ s{<\s*+(script|style|iframe|object|embed|form|template|noscript)\b(?:[^<]++|<(?!\s*+/?\s*+\1\b))*+<\s*+/\s*+\1\s*+>}{}gi;
    $html =~ s{<\s*+/?\s*+(?:script|style|iframe|object|embed|form|template|noscript|link|meta|base|frame|frameset|applet)\b[^>]*>}{}gis;
    $html =~ s{(?<!\s)\s++on[a-z]++\s*+=\s*+(?:"[^"]*+"|'[^']*+'|[^\s>]++)}{}gi;
    $html =~ s{(\s(?:href|src)\s*+=\s*+["']?)\s*+(?:javascript|vbscript|data):[^"'\s>]*+}{$1#}gi;
    return $html;
}

our $MAX_NOTES = 65536;

sub notes_meta {
    my ($html) = @_;
    return () unless defined $html && $html =~ /\S/;
    $html = substr($html, 0, $MAX_NOTES) if length $html > $MAX_NOTES;
    return [ 'show notes', 'html', notes_html($html) ] if $html =~ /<\s*[a-z!]/i;
    return [ 'show notes', 'text', clean_block($html) ];
}

sub human_size {
    my ($n) = @_;
    return '' unless defined $n && $n =~ /^\d+$/ && $n > 0;
    return sprintf('%.1f MB', $n / 1048576) if $n >= 1048576;
    return sprintf('%d kB', $n / 1024);
}

sub media_kind {
    my ($url, $type) = @_;
    $type = lc($type // '');
    return 'playlist' if $type =~ m{mpegurl|x-scpls|ms-asf|xspf};
    my $k = Quivaner::Links::kind_of($url);
    return $k eq '' || $k eq 'feed' ? 'stream' : $k;
}

sub add_enclosures {
    my ($links, $entry, $encs) = @_;
    my $n = 0;
    for my $e (@$encs) {
        $n++;
        my $name = $entry->{title};
        $name .= " (part $n)" if @$encs > 1;
        my @meta;
        push @meta, [ 'date', 'inline', $entry->{date} ] if $entry->{date} ne '';
        push @meta, [ 'duration', 'inline', $entry->{duration} ] if $entry->{duration} ne '';
        my $type = join(', ', grep { $_ ne '' } clean_line($e->{type}), human_size($e->{length}));
        push @meta, [ 'file', 'inline', $type ] if $type ne '';
        push @meta, [ 'author', 'inline', $entry->{author} ] if $entry->{author} ne '';
        push @meta, [ 'episode page', 'inline', $entry->{page} ] if $entry->{page} ne '';
        push @meta, notes_meta($entry->{notes});
        my $url = $links->absolute($e->{url}, $e->{base});
        next unless defined $url;
        $links->add(url => $url, name => $name, descr => $entry->{summary}, logo => $entry->{image},
            base => $e->{base}, kind => media_kind($url, $e->{type}), meta => \@meta);
    }
}

sub summary_of {
    my (@texts) = @_;
    for my $t (@texts) {
        my $s = clean_line(strip_html($t // ''));
        return shorten($s, 300) if $s ne '';
    }
    return '';
}

sub media_image {
    my ($node) = @_;
    my $it = kid($node, 'image', $ITUNES);
    return attr($it, 'href') if $it && attr($it, 'href') ne '';
    my $th = kid($node, 'thumbnail', $MEDIA);
    return attr($th, 'url') if $th && attr($th, 'url') ne '';
    for my $g (kids($node, 'group', $MEDIA)) {
        my $t = kid($g, 'thumbnail', $MEDIA);
        return attr($t, 'url') if $t && attr($t, 'url') ne '';
    }
    return '';
}

# Pictures come as enclosures and media contents too; they are no episodes.
sub is_image {
    my ($type, $medium, $url) = @_;
    return 1 if lc($type // '') =~ m{\Aimage/} || lc($medium // '') eq 'image';
    return ($type // '') eq '' && ($url // '') =~ m{\.(?:jpe?g|png|gif|webp|svg|bmp)(?:[?#]|\z)}i;
}

sub media_contents {
    my ($node, $page) = @_;
    my $playable = sub {
        grep { attr($_, 'url') ne '' && !is_image(attr($_, 'type'), attr($_, 'medium'), attr($_, 'url')) } @_;
    };
    my @c = $playable->(kids($node, 'content', $MEDIA));
    # a media group lists one piece in several forms: the first playable one of each group
    for my $g (kids($node, 'group', $MEDIA)) {
        my ($first) = $playable->(kids($g, 'content', $MEDIA));
        push @c, $first if $first;
    }
    @c = @c[0 .. 0] if @c;
    return map { { url => attr($_, 'url'), type => attr($_, 'type'), length => attr($_, 'fileSize'), base => base_of($_, $page) } } @c;
}

sub parse_rss {
    my ($doc, $links, %o) = @_;
    my $root = $doc->documentElement;
    my $channel = kid($root, 'channel') // $root;
    my $feed_title = clean_line(kid_text($channel, 'title'));
    my $feed_image = media_image($channel);
    if ($feed_image eq '') {
        for my $img (kids($channel, 'image')) {
            next if ($img->namespaceURI // '') =~ $ITUNES;
            my $u = clean_line(kid_text($img, 'url'));
            $u = attr($img, 'resource') if $u eq '';
            if ($u ne '') { $feed_image = $u; last }
        }
    }
    # Items at any depth: RSS 1.0 keeps them beside the channel, and recovery from broken
    # markup may leave them inside an unclosed element.
    my @items = $root->getElementsByLocalName('item');
    for my $item (@items) {
        my $encoded = kid_text($item, 'encoded', $CONTENT);
        my $descr   = kid_text($item, 'description');
        my $entry = {
            title    => clean_line(kid_text($item, 'title')) || $feed_title,
            date     => clean_line(kid_text($item, 'pubDate')) || clean_line(kid_text($item, 'date')),
            duration => clean_line(kid_text($item, 'duration', $ITUNES)),
            author   => clean_line(kid_text($item, 'author', $ITUNES)) || clean_line(kid_text($item, 'creator')),
            page     => clean_line(kid_text($item, 'link')),
            summary  => summary_of(kid_text($item, 'subtitle', $ITUNES), $descr, kid_text($item, 'summary', $ITUNES), $encoded),
            notes    => $encoded =~ /\S/ ? $encoded : $descr,
            image    => media_image($item) || $feed_image,
        };
        my @encs = map { { url => attr($_, 'url'), type => attr($_, 'type'), length => attr($_, 'length'), base => base_of($_, $o{url}) } }
            grep { attr($_, 'url') ne '' && !is_image(attr($_, 'type'), '', attr($_, 'url')) } kids($item, 'enclosure');
        # Atom's form of an enclosure, met in RSS too
        push @encs, map { { url => attr($_, 'href'), type => attr($_, 'type'), length => attr($_, 'length'), base => base_of($_, $o{url}) } }
            grep { lc attr($_, 'rel') eq 'enclosure' && attr($_, 'href') ne '' && !is_image(attr($_, 'type'), '', attr($_, 'href')) }
            kids($item, 'link');
        @encs = media_contents($item, $o{url}) unless @encs;
        Quivaner::Links::per_link(sub { add_enclosures($links, $entry, \@encs) });
    }
    return 1;
}

# JSON Feed: every attachment of every item that is not a picture.
sub parse_json_feed {
    my ($data, $links, %o) = @_;
    my $feed_title = clean_line(_s($data->{title}));
    my $feed_image = _s($data->{icon}) || _s($data->{favicon});
    for my $item (grep { ref $_ eq 'HASH' } @{ ref $data->{items} eq 'ARRAY' ? $data->{items} : [] }) {
        my $html = _s($item->{content_html});
        my $plain = _s($item->{content_text});
        my $dur = '';
        my @encs;
        for my $a (grep { ref $_ eq 'HASH' } @{ ref $item->{attachments} eq 'ARRAY' ? $item->{attachments} : [] }) {
            my ($url, $type) = (_s($a->{url}), _s($a->{mime_type}));
            next if $url eq '' || is_image($type, '', $url);
            $dur ||= _s($a->{duration_in_seconds});
            push @encs, { url => $url, type => $type, length => _s($a->{size_in_bytes}) };
        }
        next unless @encs;
        my $entry = {
            title    => clean_line(_s($item->{title})) || $feed_title,
            date     => clean_line(_s($item->{date_published})),
            duration => $dur =~ /^\d+$/ ? sprintf('%d:%02d', $dur / 60, $dur % 60) : '',
            author   => ref $item->{author} eq 'HASH' ? clean_line(_s($item->{author}{name})) : '',
            page     => clean_line(_s($item->{url})),
            summary  => summary_of(_s($item->{summary}), $html, $plain),
            notes    => $html =~ /\S/ ? $html : $plain,
            image    => _s($item->{image}) || $feed_image,
        };
        Quivaner::Links::per_link(sub { add_enclosures($links, $entry, \@encs) });
    }
    return 1;
}

sub _s {
    my ($v) = @_;
    return defined $v && !ref $v ? "$v" : '';
}

sub atom_text {
    my ($node) = @_;
    return '' unless $node;
    my $type = lc attr($node, 'type');
    if ($type eq 'xhtml') {
        my $div = kid($node, 'div');
        return join '', map { $_->toString } ($div ? $div->childNodes : $node->childNodes);
    }
    return $node->textContent;
}

sub atom_title {
    my ($node) = @_;
    return '' unless $node;
    my $t = lc attr($node, 'type');
    return clean_line($t eq 'html' || $t eq 'xhtml' ? strip_html(atom_text($node)) : $node->textContent);
}

sub parse_atom {
    my ($doc, $links, %o) = @_;
    my $feed = $doc->documentElement;
    my $feed_title = atom_title(kid($feed, 'title'));
    my $feed_base = base_of($feed, $o{url});
    my $feed_image = clean_line(kid_text($feed, 'logo')) || clean_line(kid_text($feed, 'icon')) || media_image($feed);
    $feed_image = Quivaner::Links::safely(sub { URI->new_abs($feed_image, $feed_base)->as_string }, '')
        if $feed_image ne '' && $feed_base;
    for my $entry ($feed->getElementsByLocalName('entry')) {
        Quivaner::Links::per_link(sub { atom_entry($links, $entry, $feed_title, $feed_image, %o) });
    }
    return 1;
}

sub atom_entry {
    my ($links, $entry, $feed_title, $feed_image, %o) = @_;
    my $base = base_of($entry, $o{url});
    my ($page, @encs) = ('');
    for my $l (kids($entry, 'link')) {
        my $rel = lc(attr($l, 'rel') || 'alternate');
        my $href = attr($l, 'href');
        next if $href eq '';
        if ($rel eq 'enclosure' && !is_image(attr($l, 'type'), '', $href)) {
            push @encs, { url => $href, type => attr($l, 'type'), length => attr($l, 'length'), base => base_of($l, $o{url}) };
        } elsif ($rel eq 'alternate' && $page eq '') {
            $page = $base ? Quivaner::Links::safely(sub { URI->new_abs($href, $base)->as_string }, '') : $href;
        }
    }
    @encs = media_contents($entry, $o{url}) unless @encs;
    my $content = atom_text(kid($entry, 'content'));
    my $summary = atom_text(kid($entry, 'summary'));
    my $image = media_image($entry);
    $image = Quivaner::Links::safely(sub { URI->new_abs($image, $base)->as_string }, '') if $image ne '' && $base;
    my $author = kid($entry, 'author');
    my $e = {
        title    => atom_title(kid($entry, 'title')) || $feed_title,
        date     => clean_line(kid_text($entry, 'published')) || clean_line(kid_text($entry, 'updated')),
        duration => clean_line(kid_text($entry, 'duration', $ITUNES)),
        author   => $author ? clean_line(kid_text($author, 'name')) : '',
        page     => $page,
        summary  => summary_of($summary, $content),
        notes    => $content =~ /\S/ ? $content : $summary,
        image    => $image || $feed_image,
    };
    add_enclosures($links, $e, \@encs);
    return 1;
}

1;
