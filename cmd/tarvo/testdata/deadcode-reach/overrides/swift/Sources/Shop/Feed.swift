import UIKit

// A data source, an override and a conformance added by an extension.
// Really dead: Feed.staleFeedTitle.
final class Feed: UIViewController {
    var items: [String] = []

    override func viewDidLoad() {
        super.viewDidLoad()
    }

    func staleFeedTitle() -> String {
        return "feed"
    }
}

extension Feed: UITableViewDataSource {
    func tableView(_ tableView: UITableView, numberOfRowsInSection section: Int) -> Int {
        return items.count
    }
}

struct Money: Hashable {
    let cents: Int

    func hash(into hasher: inout Hasher) {
        hasher.combine(cents)
    }
}

let feed = Feed()
let price = Money(cents: 1)

// Implements a delegate protocol of outside the repository, which marks
// nothing. Really dead: CardFieldView.staleCardFieldHint.
final class CardFieldView: UIView, STPPaymentCardTextFieldDelegate {
    public func paymentCardTextFieldDidChange(_ textField: STPPaymentCardTextField) {}

    private func staleCardFieldHint() -> String {
        return ""
    }
}

let card = CardFieldView()
