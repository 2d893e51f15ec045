# Reader commands through Perl's Net::NNTP against the real marlgate: XOVER/XHDR by
# range and Message-ID, articles by Message-ID across groups, CAPABILITIES, the
# LIST keywords this server does not keep, and a wrong password (node:
# tests/e2e/news_node.py).
use strict;
use warnings;
use File::Basename qw(dirname);
use Cwd qw(abs_path);
use lib dirname(abs_path(__FILE__));
use E2EHost;
use Net::NNTP;

my $host = start_host("news_node.py", "MgsNNTP");
my $port = $host->{port};
sub mid { return "<$_[0]\@p0.f1.n5020.z2.fidonet.org>" }

sub connect_nntp {
    my $n = Net::NNTP->new("127.0.0.1", Port => $port, Reader => 0, Timeout => 10)
        or die "connect: $@\n";
    return $n;
}

eval {
    my $n = connect_nntp();

    # CAPABILITIES, read as any client reads a multi-line reply.
    check($n->command("CAPABILITIES")->response == Net::Cmd::CMD_INFO(), "CAPABILITIES answered 1xx");
    my $caps = join("", @{ $n->read_until_dot // [] });
    for my $line ("VERSION 2", "READER", "POST", "OVER MSGID", "HDR", "AUTHINFO USER",
                  "LIST ACTIVE NEWSGROUPS OVERVIEW.FMT HEADERS") {
        check($caps =~ /^\Q$line\E\r?$/m, "CAPABILITIES lists $line");
    }

    # An article of another group, with no group selected.
    my $art = $n->article(mid("6e000002"));
    check(defined $art, "ARTICLE by Message-ID without a group");
    check(join("", @{ $art // [] }) =~ /^Newsgroups: EN\.FIDONET$/m, "its own group in Newsgroups");

    my ($count, $first, $last) = $n->group("RU.FIDONET");
    is_eq("$count $first $last", "12 1 12", "GROUP");
    # GROUP made the first article current.
    is_eq(scalar $n->nntpstat(), mid("7a100001"), "STAT after GROUP");
    is_eq(scalar $n->next(), mid("7a100002"), "NEXT after GROUP");

    my $over = $n->xover("10-");
    is_eq(join(",", sort { $a <=> $b } keys %$over), "10,11,12", "XOVER 10-");
    is_eq($over->{12}[3], mid("7a10000c"), "XOVER Message-ID field");

    my $subjects = $n->xhdr("Subject", [3, 4]);
    is_eq(join(",", sort keys %$subjects), "3,4", "XHDR range");
    my $byid = $n->xhdr("Subject", mid("6e000004"));
    is_eq($byid->{0}, "Topic 4: FidoNet over NNTP", "XHDR by Message-ID of another group");

    # Another group's article by Message-ID leaves the current article where it was.
    my $head = join("", @{ $n->head(mid("6e000009")) // [] });
    check($head =~ /^Subject: Topic 9: FidoNet over NNTP$/m, "HEAD by Message-ID of another group");
    is_eq(scalar $n->nntpstat(), mid("7a100002"), "current article kept");

    # Net::NNTP's own LIST ACTIVE.TIMES: this server does not keep it.
    check(!defined $n->active_times(), "LIST ACTIVE.TIMES refused");
    is_eq($n->code, "503", "LIST ACTIVE.TIMES code");
    my $fmt = $n->overview_fmt();
    check(defined $fmt && @$fmt == 7, "LIST OVERVIEW.FMT unchanged");

    check(!$n->authinfo("Ivan Petrov", "wrong"), "wrong password refused");
    is_eq($n->code, "481", "wrong password code");
    check($n->authinfo("Ivan Petrov", "secret"), "login accepted");
    check(!$n->authinfo("Ivan Petrov", "secret"), "second login refused");
    is_eq($n->code, "502", "second login code");
    # The login opens SQ.ARCHIVE to look-ups by Message-ID.
    is_eq(scalar $n->nntpstat(mid("5f000004")), mid("5f000004"), "STAT in the login's group");
    $n->quit;
};
finish($host, $@);
