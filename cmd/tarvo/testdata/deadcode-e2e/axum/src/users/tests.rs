use super::*;

#[rstest]
fn hashes_are_stable() {
    assert_eq!(normalise_name("A"), "a");
}

fn fixture_name() -> String {
    normalise_name("B")
}
