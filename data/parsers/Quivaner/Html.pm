package Quivaner::Html;
# Web pages: anchors and media elements that point at streams, playlists or feeds, with
# their link texts as names, and the page's own title and description.
use strict;
use warnings;
use HTML::Parser;
use Quivaner::Text qw(clean_line shorten);
use Quivaner::Links;
use Quivaner::Playlists;

sub scan {
    my ($text) = @_;
    my %page = (title => '', descr => '', image => '', base => '', refresh => '', feeds => [], frames => [], found => [], icecast => 0);
    my ($in_title, $anchor, $media, $plain_chars) = (0, undef, undef, 0);
    my $close_anchor = sub {
        return unless $anchor;
        push @{ $page{found} }, $anchor;
        $anchor = undef;
    };
    my $start = sub {
        my ($tag, $a) = @_;
        if ($tag eq 'title') { $in_title = 1 }
        elsif ($tag eq 'base' && defined $a->{href} && $page{base} eq '') { $page{base} = $a->{href} }
        elsif ($tag eq 'meta') {
            my $key = lc($a->{name} // $a->{property} // $a->{'http-equiv'} // '');
            my $c = $a->{content} // '';
            if ($key eq 'description' || $key eq 'og:description') { $page{descr} = $c if $page{descr} eq '' }
            elsif ($key eq 'og:title') { $page{ogtitle} //= $c }
            elsif ($key eq 'og:image') { $page{image} = $c if $page{image} eq '' }
            elsif ($key eq 'refresh' && $c =~ /url\s*+=\s*+['"]?([^'"]+)/i) { $page{refresh} = $1 }
            elsif ($key eq 'generator' && $c =~ /icecast/i) { $page{icecast} = 1 }
        } elsif ($tag eq 'link') {
            my $rel = lc($a->{rel} // '');
            my $type = lc($a->{type} // '');
            if ($rel =~ /\balternate\b/ && $type =~ m{rss|atom|podcast} && defined $a->{href}) {
                push @{ $page{feeds} }, { url => $a->{href}, name => $a->{title} // '' };
            }
        } elsif ($tag eq 'a' || $tag eq 'area') {
            $close_anchor->();
            return unless defined $a->{href};
            $anchor = { url => $a->{href}, text => '', chars => 0, title => $a->{title} // '' };
            if ($tag eq 'area') { $anchor->{text} = $a->{alt} // ''; $close_anchor->() }
        } elsif ($tag eq 'img') {
            $anchor->{alt} //= $a->{alt} // $a->{title} if $anchor;
        } elsif ($tag eq 'audio' || $tag eq 'video') {
            $media = { title => $a->{title} // '', poster => $a->{poster} // '' };
            push @{ $page{found} }, { url => $a->{src}, text => $media->{title}, media => 1, logo => $media->{poster} }
                if defined $a->{src};
        } elsif ($tag eq 'source' || $tag eq 'embed' || $tag eq 'track') {
            my $src = $a->{src};
            return unless defined $src;
            if ($tag eq 'track') {
                $page{subtitles} //= $src if lc($a->{kind} // 'subtitles') =~ /subtitles|captions/;
                return;
            }
            push @{ $page{found} }, { url => $src, text => $media ? $media->{title} : ($a->{title} // ''),
                media => 1, logo => $media ? $media->{poster} : '' };
        } elsif (($tag eq 'iframe' || $tag eq 'frame') && defined $a->{src}) {
            push @{ $page{frames} }, { url => $a->{src}, name => $a->{title} // $a->{name} // '' };
        } elsif ($tag eq 'object' && defined $a->{data}) {
            push @{ $page{found} }, { url => $a->{data}, text => $a->{title} // '', media => 1 };
        } elsif ($tag eq 'param' && lc($a->{name} // '') =~ /^(?:src|url|filename|file|fileurl)$/ && defined $a->{value}) {
            push @{ $page{found} }, { url => $a->{value}, text => '', media => 1 };
        }
    };
    my $end = sub {
        my ($tag) = @_;
        if ($tag eq 'title') { $in_title = 0 }
        elsif ($tag eq 'a') { $close_anchor->() }
        elsif ($tag eq 'audio' || $tag eq 'video') { $media = undef }
    };
    my $textsub = sub {
        my ($t) = @_;
        if ($in_title) { $page{title} .= $t }
        elsif ($anchor && $anchor->{chars} < 1000) { $anchor->{text} .= $t; $anchor->{chars} += length $t }
        # counted apart: length() of a growing text with wide characters counts it anew
        if ($plain_chars < 4_000_000) { $page{plain} .= $t; $plain_chars += length $t }
        $page{icecast} = 1 if $t =~ /Icecast\s+Streaming\s+Media\s+Server/i;
    };
    my $p = HTML::Parser->new(
        api_version => 3,
        start_h     => [ $start, 'tagname, attr' ],
        end_h       => [ $end, 'tagname' ],
        text_h      => [ $textsub, 'dtext' ],
    );
    $p->ignore_elements(qw(script style template noscript svg));
    $p->report_tags(qw(title base meta link a area img audio video source embed track object param iframe frame));
    $p->empty_element_tags(1);
    $p->parse($text);
    $p->eof;
    $close_anchor->();
    return \%page;
}

sub parse_html {
    my ($text, $links, %o) = @_;
    my $page = scan($text);
    $links->set_base($page->{base}) if $page->{base} ne '';
    my $title = clean_line($page->{title});
    $title = clean_line($page->{ogtitle}) if $title eq '' && defined $page->{ogtitle};
    my $descr = clean_line($page->{descr});
    my @meta;
    push @meta, [ 'page', 'inline', $title ] if $title ne '';
    push @meta, [ 'about the page', 'text', $descr ] if $descr ne '';
    my $link_descr = $descr ne '' ? shorten($descr, 300) : $title;

    for my $f (@{ $page->{found} }) {
        my $url = $links->absolute($f->{url});
        next unless defined $url;
        my $kind = Quivaner::Links::kind_of($url);
        $kind = 'stream' if $kind eq '' && $f->{media};
        next if $kind eq '';
        my $name = clean_line($f->{text});
        $name = clean_line($f->{title}) if $name eq '' && defined $f->{title};
        $name = clean_line($f->{alt}) if $name eq '' && defined $f->{alt};
        $links->add(url => $url, name => $name, descr => $link_descr, kind => $kind,
            logo => $f->{logo} || $page->{image}, subtitles => ($f->{media} && $page->{subtitles} ? $links->absolute($page->{subtitles}) // '' : ''),
            meta => \@meta);
    }
    # Addresses written as plain text ("listen at http://host:8000/live.mp3").
    if ($links->count == 0) {
        my $plain = $page->{plain} // '';
        while ($plain =~ m{\b((?:https?|mms|mmsh|rtsp|rtmp)://[^\s"'<>()\[\]]+)}g) {
            my $url = $1;
            $url =~ s/[.,;:!?]+$//;
            my $kind = Quivaner::Links::kind_of($url);
            next if $kind eq '';
            $links->add(url => $url, name => '', descr => $link_descr, kind => $kind, meta => \@meta);
        }
    }
    # A playlist shown as text inside a page.
    if ($links->count == 0 && ($page->{plain} // '') =~ /^\h*+(?:file\d++\h*+=|#EXTM3U)/mi) {
        my $plain = $page->{plain};
        $plain =~ /^\h*+file\d++\h*+=/mi ? Quivaner::Playlists::parse_pls($plain, $links, %o)
                                       : Quivaner::Playlists::parse_m3u($plain, $links, %o);
    }
    # Feeds of the page and a refresh target are offered only when nothing else is there,
    # so that a page with one stream still plays at once.
    if ($links->count == 0) {
        $links->add(url => $_->{url}, name => $_->{name} || $title, descr => $link_descr, kind => 'feed', meta => \@meta)
            for @{ $page->{feeds} };
    }
    # A player page framed into the page is harvested in turn.
    if ($links->count == 0) {
        for my $f (@{ $page->{frames} }) {
            my $url = $links->absolute($f->{url});
            next unless defined $url && $url =~ m{^https?://}i;
            next if $url eq ($links->absolute($o{url} // '') // '');
            my $kind = Quivaner::Links::kind_of($url);
            $links->add(url => $url, name => $f->{name} || $title, descr => $link_descr,
                kind => $kind eq '' ? 'page' : $kind, meta => \@meta);
        }
    }
    # a page that reloads itself gives nothing new
    my $self = $links->absolute($o{url} // '') // '';
    if ($links->count == 0 && $page->{refresh} ne '' && ($links->absolute($page->{refresh}) // '') ne $self) {
        $links->add(url => $page->{refresh}, name => $title, descr => $link_descr, kind => 'page', meta => \@meta);
    }
    return { title => $title, descr => $descr };
}

1;
