#!/usr/bin/env python3
# odd_data.py <built-in fixtures folder> <overlay folder>
#
# Writes the fixtures of the walk's odd-data run: the stand-in service's own, with what a
# service may send that the screens were not drawn for. The store's prices 0, fractional,
# text and 1e12; payment methods unknown, empty and repeated; 500 rows of points history
# (negative and fractional points among them); 500 bought plans;
# names of 300 characters in both languages (plans, the user, a gift's sender); a menu
# entry to a route the app does not know; counters near 2^53 (points, traffic, check-in).
# The overlay holds only the files it changes; the service lays it over its own.
import json
import os
import sys

source, target = sys.argv[1:]
os.makedirs(target, exist_ok=True)

NEAR_2_53 = 2**53 - 1
LONG_EN = ("A plan whose name runs on and on " * 10)[:300]
LONG_CN = ("一个名字很长很长的套餐" * 30)[:300]


def load(name):
    with open(os.path.join(source, name), encoding="utf-8") as file:
        return json.load(file)


def save(name, value):
    with open(os.path.join(target, name), "w", encoding="utf-8") as file:
        json.dump(value, file, ensure_ascii=False)


# The store: one price of each odd kind, a long name in both languages.
plans = load("plans.json")
odd_prices = [0, 1990.5, "nineteen ninety", 1e12]
for plan, rmb in zip(plans["prices"], odd_prices):
    # The price is JSON in a text, or (as the service sometimes sends it) an object.
    text = isinstance(plan["price"], str)
    price = json.loads(plan["price"]) if text else plan["price"]
    price["rmb"] = rmb
    price["rmb_display"] = rmb
    plan["price"] = json.dumps(price) if text else price
plans["prices"][0]["name"] = json.dumps({"en": LONG_EN, "cn": LONG_CN})
save("plans.json", plans)

# Payment methods: an unknown one, an empty one, one twice; a menu entry to no route.
configuration = load("configuration.json")
config = configuration["config"]
config["payment_methods"] = "creditcard|nosuchpay||wechat|creditcard|usdt"
config["rec_payment_methods"] = "nosuchpay|creditcard"
menus = json.loads(config["account_menus"]) if isinstance(config["account_menus"], str) else config["account_menus"]
menus[1].append({"route": "noSuchPage", "title": "menu_settings"})
config["account_menus"] = json.dumps(menus) if isinstance(config["account_menus"], str) else menus
save("configuration.json", configuration)

# The regular user: a long name, points and traffic near 2^53, and 500 bought plans (the
# account page and the plans page list them), some with long names, some disabled, one
# with a device count past 2^31.
users = load("users.json")
for user in users["users"]:
    if user["kind"] == "regular":
        user["user"]["name"] = LONG_EN
        user["user"]["score"] = str(NEAR_2_53)
        user["user"]["allflow"] = str(NEAR_2_53)
        model = user["accesses"][-1]
        for number in range(500):
            access = dict(model)
            access.pop("pending_upgrade", None)
            access["oid"] = "ord-odd-%d" % number
            access["state"] = "disable" if number % 7 == 6 else "enable"
            access["paytime"] = "2023-01-%02d 10:00:00" % (number % 28 + 1)
            access["link"] = 2**31 + 1 if number == 3 else 1 + number % 3
            if number % 50 == 1:
                access["name"] = json.dumps({"en": LONG_EN, "cn": LONG_CN})
            user["accesses"].append(access)
save("users.json", users)

# 500 rows of points history for the regular user, the first near 2^53.
rewards = load("rewards.json")
rows = []
for number in range(500):
    # The first near 2^53, the third negative, the fourth fractional.
    points = {0: NEAR_2_53, 2: -500, 3: 2.5}.get(number, number % 97)
    rows.append({"id": number + 1, "type": "referral", "points": points,
                 "created": "2024-05-%02d 08:%02d:00" % (number % 28 + 1, number % 60),
                 "desc": LONG_CN if number == 1 else "friend %d" % number})
rewards["points_histories"]["5002"] = rows
save("rewards.json", rewards)

# A gift card from a sender with a long name, of a plan with a long name.
credits = load("credits.json")
credits["plan_names"]["102"] = {"en": LONG_EN, "cn": LONG_CN}
for credit in credits["credits"]["5002"]:
    if credit.get("sender_name"):
        credit["sender_name"] = LONG_CN
        credit["message"] = LONG_EN
save("credits.json", credits)

# Check-in counts near 2^53.
checkin = load("checkin.json")
checkin["reward_score"] = NEAR_2_53
checkin["limits"] = {"regular": NEAR_2_53, "vip": NEAR_2_53}
save("checkin.json", checkin)
