pub fn user() -> String {
    admin::name()
}
