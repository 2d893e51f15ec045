# What the Perl end-to-end scripts share: their checks and the real service host
# started over a node that one of the Python node makers builds.
package E2EHost;
use strict;
use warnings;
use Exporter qw(import);
use File::Basename qw(dirname);
use Cwd qw(abs_path);
use File::Temp qw(tempdir);
use Time::HiRes qw(sleep);

our @EXPORT = qw(check is_eq start_host finish);

my $here  = dirname(abs_path(__FILE__));
my $build = $ENV{MG_BUILD_DIR} // "$here/../../build/dev";
my $marlgate = "$build/bin/marlgate";
my ($checks, $failures) = (0, 0);

sub check {
    my ($ok, $what) = @_;
    $checks++;
    return if $ok;
    $failures++;
    print "FAIL: $what\n";
}

sub is_eq {
    my ($got, $want, $what) = @_;
    $got  = '<undef>' unless defined $got;
    $want = '<undef>' unless defined $want;
    check($got eq $want, "$what: got '$got', want '$want'");
}

# Builds a node with tests/e2e/MAKER and runs SERVICE on it until the host
# reports its port. Returns { root, pid, port }.
sub start_host {
    my ($maker, $service, %opt) = @_;
    my $dir  = tempdir("mg_pl_XXXXXX", TMPDIR => 1, CLEANUP => 1);
    my $root = "$dir/node";
    system("python3", "$here/$maker", "make", $root, $build) == 0 or die "node not built\n";
    my $cfg = "$root/marlgate.cfg";
    my $pid = fork();
    die "fork: $!" unless defined $pid;
    if ($pid == 0) {
        open(STDERR, '>', '/dev/null') if $opt{quiet};
        exec($marlgate, "--config", $cfg, "--start", $service) or die "exec: $!";
    }
    for (1 .. 200) {
        if (-e "$root/marlgate.ctl") {
            my ($port) = `$marlgate --config $cfg status $service` =~ /port (\d+)/;
            return { root => $root, pid => $pid, port => $port } if $port;
        }
        sleep 0.05;
    }
    kill 'TERM', $pid;
    die "host did not come up\n";
}

# Stops the host and exits with the verdict of every check made.
sub finish {
    my ($host, $error) = @_;
    kill 'TERM', $host->{pid};
    waitpid($host->{pid}, 0);
    if ($error) {
        print "ERROR: $error";
        exit 1;
    }
    print "$checks checks, $failures failed\n";
    exit($failures ? 1 : 0);
}

1;
