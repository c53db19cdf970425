use super::*;

mod helpers;

struct Fixture;

#[rstest]
fn lists_jobs() {
    jobs::list();
}

fn fixture_user() -> String {
    helpers::user()
}
